#include "verify/audio_format.h"

#include "common/format.h"

namespace cmd {

std::string DescribeAudioFormat(const AudioFormat& format) {
  std::string channels = format.Channels == 1   ? "mono"
                         : format.Channels == 2 ? "stereo"
                                                : common::Format("%d channels", format.Channels);
  return common::Format("%s, %s, %d Hz, %s", format.Container.c_str(), format.Encoding.c_str(),
                        format.SampleRate, channels.c_str());
}

}  // namespace cmd
