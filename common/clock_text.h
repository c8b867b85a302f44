// A time on a recording as people read it off a tape counter: minutes and seconds, m:ss, with
// as many decimals of the seconds as asked for.
#pragma once

#include <string>

namespace common {

// A time on the recording as m:ss with `decimals` digits of the seconds (0:07.3, 12:40.0);
// a negative or non-finite time is 0:00.
std::string FormatClock(double seconds, int decimals);

}  // namespace common
