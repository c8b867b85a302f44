/*
 * Turns seconds into minutes-and-seconds text, rounding once to whole units of the last decimal
 * and splitting that integer.
 */
#include "common/clock_text.h"

#include <cmath>

#include "common/format.h"

namespace common {

std::string FormatClock(double seconds, int decimals) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Rounding before the split carries into the minutes: 59.96 with one decimal is 600 units, hence
  // 1:00.0.
  const long long units = std::llround(seconds * static_cast<double>(scale));
  const long long rest = units % (60 * scale);
  std::string text = Format("%lld:%02lld", units / (60 * scale), rest / scale);
  if (decimals > 0) {
    const std::string fraction = std::to_string(rest % scale);
    text += '.' + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return text;
}

}  // namespace common
