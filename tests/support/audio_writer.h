// Writes test recordings in the audio formats other programs produce (8-, 24- and 32-bit and
// float WAV, WAVE_FORMAT_EXTENSIBLE, FLAC, AIFF), through libsndfile, from float samples.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace testing_support {

enum class AudioType { Wav8, Wav16, Wav24, Wav32, WavFloat, WavExtensible16, Flac16, Aiff16 };

// `interleaved` holds `channels` samples per frame, each in [-1, 1].
common::Error WriteAudioFile(const std::string& path, AudioType type, int sampleRate, int channels,
                             std::span<const float> interleaved);

// 16-bit samples as floats in [-1, 1).
std::vector<float> ToFloat(std::span<const int16_t> samples);

}  // namespace testing_support
