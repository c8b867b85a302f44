// The JSON report of verify on hand-built reader reports, read back with Python's json module:
// every recording, tape file, block copy, region and histogram bin, and the verdict.
#include "verify/verify_json.h"

#include <gtest/gtest.h>

#include "tests/verify/report_fixtures.h"
#include "tests/support/run_binary.h"

namespace {

// Prints selected values of the document given as the first argument, one per line.
constexpr const char* kSummarise = R"(import json, sys
d = json.loads(sys.argv[1])
print(d['ok'], d['error'])
for r in d['recordings']:
    print(r['path'], r['ok'], r['error'])
    if 'audio' not in r:
        print(sorted(r))
        continue
    a = r['audio']
    print(a['container'], a['encoding'], a['sample_rate'], a['channels'], r['length_seconds'], r['machine'],
          r['machine_recognised'], r['inverted_polarity'], r['recovered'])
    for f in r['tape_files']:
        print(f['number'], f['start_seconds'], f['recovered'], f.get('attribute'), f.get('attribute_name'),
              f.get('name'), f.get('size'), f.get('load_address'), f.get('execute_address'), f.get('extracted'))
        for part in ('header', 'body'):
            b = f[part]
            print(' ', part, b['recovered'], b['source'])
            for c in b['copies']:
                print('   ', c['state'], c['start_seconds'], c['end_seconds'], c['bytes_read'], c['bad_bytes'],
                      c['checksum_read'], c['checksum_computed'], c['short_pulse_us'], c['long_pulse_us'],
                      c['speed'], repr(c['reason']))
    for e in r['events']:
        print('event', e['kind'], e['start_seconds'], e['end_seconds'], e.get('state'))
    h = r['pulse_histogram']
    print('histogram', h['bin_us'], h['short_peak_us'], h['long_peak_us'], h['read_point_us'], len(h['counts']),
          h['counts'][24], h['counts'][25], h['counts'][110], sum(h['counts']))
)";

// A failing script does not stop the test here, because ASSERT cannot be used in a function that
// returns a value. The caller's comparison then fails as well, with Python's error and the whole
// document already printed.
std::string Summarise(const std::string& doc) {
  const auto r = testing_support::RunPython(kSummarise, {doc});
  EXPECT_EQ(r.status, 0) << r.err << doc;
  return r.out;
}

TEST(VerifyJson, HoldsEveryTapeFileCopyRegionAndBin) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // Images runs parallel to Report.Files, one entry per tape file. The nullopt stands for tape
  // file 3, which has no image, so its "extracted" prints as None. The second entry has an error
  // text and must come out with 'written' False.
  rec.Images = {verify::ExtractedImage{"out/01-HELLO.mzf", true, ""},
                verify::ExtractedImage{"out/02-DATA_2.mzf", false, "open out/02-DATA_2.mzf: Permission denied"},
                std::nullopt};
  // This verdict becomes the error of the whole document. The recording's own line repeats the
  // same words because one of its three tape files has no readable header or body.
  const common::Error verdict("1 of 3 tape files on 'tapes/side-a.wav' not recovered");
  // Addresses and checksums are plain JSON numbers, so 0x1200 reads back as 4608, 0x00AD as 173
  // and 0x0123 as 291. Tape file 3's body was never filled in by the fixture, hence two missing
  // copies with zeros and speed 1. Only events that are block copies carry a state. The histogram
  // sum is 70000 + 90000 + 3000 + 4000 + 7 = 167007.
  EXPECT_EQ(Summarise(verify::RecordingsToJson({rec}, verdict)),
            "False 1 of 3 tape files on 'tapes/side-a.wav' not recovered\n"
            "tapes/side-a.wav False 1 of 3 tape files on 'tapes/side-a.wav' not recovered\n"
            "WAV 16-bit 44100 1 95.46 mz-700 True False 2\n"
            "1 0 True 1 MACHINE CODE PROGRAM FILE HELLO 3 4608 4608 "
            "{'path': 'out/01-HELLO.mzf', 'written': True, 'overwritten': True, 'error': None}\n"
            "  header True copy 1\n"
            "    ok 10.7051 11.0502 128 0 291 291 249.4 499.1 1.002 ''\n"
            "    ok 11.2143 11.5594 128 0 291 291 249.4 499.1 1.002 ''\n"
            "  body True copy 1\n"
            "    ok 16.1 16.108 3 0 12 12 249.4 499.1 1.002 ''\n"
            "    ok 16.27 16.278 3 0 12 12 249.4 499.1 1.002 ''\n"
            "2 19.46 True 4 MZ-700 DATA FILE DATA 2 1 24576 173 "
            "{'path': 'out/02-DATA_2.mzf', 'written': False, 'overwritten': False, "
            "'error': 'open out/02-DATA_2.mzf: Permission denied'}\n"
            "  header True copy 2\n"
            "    checksum mismatch 30.1654 30.5105 128 1 512 511 249.4 499.1 1.002 'byte 17: a pulse neither short nor long'\n"
            "    ok 30.6746 31.0197 128 0 512 512 249.4 499.1 1.002 ''\n"
            "  body True repaired\n"
            "    cut short 35.5 35.52 0 1 0 0 249.4 499.1 1.002 'silence after 3 pulses'\n"
            "    checksum mismatch 35.7 35.72 1 0 4 3 249.4 499.1 1.002 'byte 0 framed badly'\n"
            "3 60 False None None None None None None None\n"
            "  header False none\n"
            "    checksum mismatch 70.7 71 128 5 4369 4352 249.4 499.1 1.002 '5 bytes malformed'\n"
            "    missing 0 0 0 0 0 0 249.4 499.1 1.002 'no tape mark'\n"
            "  body False none\n"
            "    missing 0 0 0 0 0 0 0 0 1 ''\n"
            "    missing 0 0 0 0 0 0 0 0 1 ''\n"
            "event gap 0 10 None\n"
            "event tape mark 10 10.7 None\n"
            "event header copy 10.7051 11.0502 ok\n"
            "event header copy 30.1654 30.5105 checksum mismatch\n"
            "event body copy 35.5 35.52 cut short\n"
            "event silence 80 95.46 None\n"
            "histogram 10 249.4 499.1 368.3 120 70000 90000 7 167007\n");
}

TEST(VerifyJson, ARecordingThatCouldNotBeReadCarriesOnlyItsError) {
  verify::VerifiedRecording good = verify_test::TwoGoodOneLost();
  // Dropping tape file 3, the one not recovered, leaves a recording that is ok by itself. It must
  // say True and None although the document's verdict is a failure.
  good.Report.Files.pop_back();
  verify::VerifiedRecording bad;
  bad.Path = "gone.wav";
  bad.ReadError = common::Error("failed read recording 'gone.wav': No such file or directory");
  const std::string doc = verify::RecordingsToJson({good, bad}, common::Error(bad.ReadError.Message()));
  const std::string summary = Summarise(doc);
  // The nested find locates the second newline, so the first two lines are compared whole: the
  // verdict, then the good recording.
  EXPECT_EQ(summary.substr(0, summary.find('\n', summary.find('\n') + 1) + 1),
            "False failed read recording 'gone.wav': No such file or directory\n"
            "tapes/side-a.wav True None\n");
  // The script prints the sorted keys when "audio" is absent, so this proves that error, ok and
  // path are the only ones. The leading newline ties the match to the start of a line.
  EXPECT_NE(summary.find("\ngone.wav False failed read recording 'gone.wav': No such file or directory\n"
                         "['error', 'ok', 'path']\n"),
            std::string::npos)
      << summary;
}

TEST(VerifyJson, ATapeFileReadInTheOtherPolarityCarriesItsOwn) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // The recording's own polarity stays normal, so only tape file 2 differs from it. The script
  // reads the key with get, which prints None for the two others.
  rec.Report.Files[1].InvertedPolarity = true;
  const std::string doc = verify::RecordingsToJson({rec}, {});
  const auto r = testing_support::RunPython(
      "import json, sys; r = json.loads(sys.argv[1])['recordings'][0]; "
      "print(r['inverted_polarity'], [f.get('inverted_polarity') for f in r['tape_files']])",
      {doc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "False [None, True, None]\n");
}

TEST(VerifyJson, SalvageListsTheUncertainBytesOfEveryBlockNotRecovered) {
  verify::VerifiedRecording rec = verify_test::WithDamagedFiles();
  // Only tape file 4 has an image, and the last initialiser marks it as damaged. Tape files
  // without an image give None through the empty default in the script.
  rec.Images = {std::nullopt, std::nullopt, std::nullopt, verify::ExtractedImage{"out/04-GAME.damaged.mzf", false, "", true}};
  const std::string doc = verify::RecordingsToJson({rec}, {});
  const auto r = testing_support::RunPython(
      "import json, sys; r = json.loads(sys.argv[1])['recordings'][0]\n"
      "for f in r['tape_files']:\n"
      "  print(*[(b.get('bytes_found'), b.get('uncertain_bytes'), b.get('uncertain')) for b in (f['header'], f['body'])],\n"
      "        f.get('extracted', {}).get('damaged'))",
      {doc});
  ASSERT_EQ(r.status, 0) << r.err;
  // Runs include both ends: [18, 19] and [24, 24] make 2 + 1 = 3 uncertain bytes, and so do [1, 2]
  // and [5, 5]. Tape file 3's body has no data, which reads as 0 found and an empty list, unlike
  // the None of a recovered block.
  EXPECT_EQ(r.out,
            "(None, None, None) (None, None, None) None\n"
            "(None, None, None) (None, None, None) None\n"
            "(128, 3, [[18, 19], [24, 24]]) (0, 0, []) None\n"
            "(None, None, None) (6, 3, [[1, 2], [5, 5]]) True\n");
  // Without salvage, nothing of it.
  rec.Salvage = false;
  // The blocks still hold their uncertain runs here, so the Salvage flag alone must keep them out
  // of the document.
  EXPECT_EQ(verify::RecordingsToJson({rec}, {}).find("uncertain"), std::string::npos);
}

TEST(VerifyJson, TextsFromTheTapeAndPathsStayValidJson) {
  verify::VerifiedRecording rec = verify_test::TwoGoodOneLost();
  // The path mixes what JSON must escape (quotes, backslash, 0x01) with 0xff, which is no UTF-8
  // and can only come back as U+FFFD.
  rec.Path = "odd \"name\"\\\x01\xff.wav";
  rec.Report.Files[0].Header.Copies[0].Reason = "tab\there";
  // An empty Error as the verdict makes the document ok, even though tape file 3 is still not
  // recovered: the top-level result follows the argument, not the recordings.
  const std::string doc = verify::RecordingsToJson({rec}, {});
  const auto r = testing_support::RunPython(
      "import json, sys; d = json.loads(sys.argv[1]); r = d['recordings'][0]; "
      "print(d['ok'], d['error'], ascii(r['path']), ascii(r['tape_files'][0]['header']['copies'][0]['reason']))",
      {doc});
  ASSERT_EQ(r.status, 0) << r.err;
  // The script prints through ascii(), so the comparison does not depend on the encoding of
  // Python's output. In its form the backslash appears doubled, and 0x01 and U+FFFD appear as
  // escapes.
  EXPECT_EQ(r.out, "True None 'odd \"name\"\\\\\\x01\\ufffd.wav' 'tab\\there'\n");
}

}  // namespace
