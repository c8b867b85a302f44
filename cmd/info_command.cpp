// The info command: a look inside tape images without recording them. For each image named on
// the command line, every tape file with its header fields, the oddities the image rules let
// through, and how long the image plays in each tape layout, as text or as one JSON document.
#include <ostream>
#include <string>
#include <vector>

#include "cmd/app_tree.h"
#include "cmd/cli_entry.h"
#include "cmd/output_format_options.h"
#include "common/format.h"
#include "job/command_errors.h"
#include "job/image_contents.h"
#include "verify/json_writer.h"

namespace cmd {

namespace {

using common::Error;
using common::Format;

// Adds its keys to an object that the caller has already begun and ends itself, so it must run
// between that BeginObject and EndObject.
void WriteJson(const job::ImageContents& c, verify::JsonWriter& w) {
  w.Key("tape_files").BeginArray();
  for (size_t i = 0; i < c.Files.size(); ++i) {
    const job::TapeFileContents& f = c.Files[i];
    const sonotrack::TapeHeader& h = f.Header;
    w.BeginObject();
    // Counted from 1: the entry at index 0 is number 1.
    w.Key("number").Integer(static_cast<int64_t>(i + 1));
    w.Key("offset").Integer(static_cast<int64_t>(f.Offset));
    w.Key("attribute").Integer(h.FileAttribute);
    w.Key("attribute_name").String(f.AttributeName);
    w.Key("name").String(f.Name);
    w.Key("size").Integer(h.Size);
    w.Key("load_address").Integer(h.LoadAddress);
    w.Key("execute_address").Integer(h.ExecuteAddress);
    w.Key("comment").String(f.Comment.Text);
    w.Key("comment_is_text").Bool(f.Comment.IsText);
    // The key is written for text comments too, with null as its value, so each tape file entry
    // has the same set of keys.
    w.Key("comment_hex");
    if (f.Comment.IsText) {
      w.Null();
    } else {
      w.String(f.Comment.Hex);
    }
    w.Key("notes").BeginArray();
    for (const std::string& note : f.Oddities) w.String(note);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  // Same key as inside a tape file, one level up: these notes concern the image as a whole.
  w.Key("notes").BeginArray();
  for (const std::string& note : c.Warnings) w.String(note);
  w.EndArray();
  w.Key("playing_time").BeginArray();
  for (const job::LayoutTime& t : c.Times) {
    w.BeginObject();
    w.Key("tape_format").String(t.Layout);
    w.Key("seconds").Number(t.Size.Seconds());
    w.Key("wav_bytes").Integer(static_cast<int64_t>(t.Size.WavBytes));
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

// Faults in the arguments or settings return before anything is printed. An image that cannot be
// read does not stop the loop: it is shown with its reason and counted, and the command fails at
// the end.
Error CmdInfo(const cli::Context& context) {
  const std::vector<std::string>& images = context.Args();
  if (images.empty()) return Error("no image file specified");
  if (auto err = CheckNoOptionAmongArgs(images, InfoFlags(), "image files")) return err;
  auto read = job::JobFromSettingTexts(SettingTextsOf(context));
  if (read.err) return job::ArgsFailure(read.err);
  const job::ConfigDef& settings = read.value;

  const bool json = context.Bool("json");
  std::ostream& out = context.Out();
  // Filled only with --json, though its outer object and array are begun and ended in both modes;
  // the text mode never prints it.
  verify::JsonWriter w;
  w.BeginObject().Key("images").BeginArray();
  Error first;
  int failed = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    auto contents = job::ReadImageContents(images[i], settings);
    if (contents.err) {
      ++failed;
      // Later failures only raise the count; the first one is kept for the case of a single image.
      if (!first) first = contents.err;
    }
    if (json) {
      w.BeginObject().Key("path").String(images[i]);
      w.Key("error");
      // A failed image has just its path and the error text. For a readable one the error is null
      // and its contents follow in the same object.
      if (contents.err) {
        w.String(contents.err.Message());
      } else {
        w.Null();
        WriteJson(contents.value, w);
      }
      w.EndObject();
      continue;
    }
    if (i > 0) out << "\n";
    if (contents.err) {
      out << "Image:  " << images[i] << "\n" << contents.err.Message() << "\n";
    } else {
      out << job::ImageContentsText(contents.value);
    }
  }
  w.EndArray().EndObject();
  // Printed in one piece after the last image, so failed images still leave a complete document.
  if (json) out << w.Text();
  if (!first) return {};
  // Every image has been shown, the failed ones with their reason.
  context.MarkFailureReported();
  // A single image returns its own reason; with three images of which one failed, the text is "1
  // of 3 images could not be read".
  return images.size() == 1 ? first : common::Errorf("%d of %zu images could not be read", failed, images.size());
}

}  // namespace cmd
