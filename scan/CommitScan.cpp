#include "scan/CommitScan.h"

#include <cstring>

#include "platform/Bytes.h"
#include "scan/FastText.h"

namespace marrowby {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Where the first occurrence of each label starts in one line, or kNone.
struct LabelsFound {
  std::size_t revision = kNone;
  std::size_t repository = kNone;
  std::size_t author = kNone;
  std::size_t comment = kNone;
};

// Each label is a word followed by ": ", so only the bytes before each ": " need a look; the
// first ": " that completes a label marks that label's first occurrence. Bytes of the line's
// text up to readable_end may be read past the line's end.
void FindLabels(std::string_view line, const char* readable_end, LabelsFound& found) {
  if (line.size() < 2) return;
  const char* const data = line.data();
  auto ends_word = [&](std::size_t colon, const char* word, std::size_t length) {
    return colon >= length && std::memcmp(data + colon - length, word, length) == 0;
  };
  // A colon in the last byte cannot start ": ".
  ForEachByte<':'>(data, data + line.size() - 1, readable_end, [&](const char* hit) {
    const std::size_t colon = static_cast<std::size_t>(hit - data);
    if (hit[1] != ' ') return;
    if (found.revision == kNone && ends_word(colon, "Revision", 8)) found.revision = colon - 8;
    if (found.repository == kNone && ends_word(colon, "Repository", 10)) {
      found.repository = colon - 10;
    }
    if (found.author == kNone && ends_word(colon, "Author", 6)) found.author = colon - 6;
    if (found.comment == kNone && ends_word(colon, "Comment", 7)) found.comment = colon - 7;
  });
}

std::string_view RestFrom(std::string_view text, std::size_t offset) {
  return offset < text.size() ? text.substr(offset) : std::string_view();
}

}  // namespace

void ScanCommitLog(const LogLines& lines, std::string_view basic_repos_path, CommitFields& fields) {
  // The lines do not change during the scan, so each value is kept as a view into them and
  // stored once at the end: only the last line holding a label decides its value.
  struct Value {
    bool found = false;
    std::string_view text;
    void Set(std::string_view value) {
      found = true;
      text = value;
    }
  } revision, repository, author;

  const std::size_t count = lines.Count();
  const char* const text_end = lines.Text().data() + lines.Text().size();
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string_view line = lines.Line(i);
    LabelsFound found;
    FindLabels(line, text_end, found);

    if (found.revision != kNone) revision.Set(Trimmed(RestFrom(line, found.revision + 10)));
    if (found.repository != kNone) {
      std::string_view value = Trimmed(RestFrom(line, found.repository + 12));
      if (!basic_repos_path.empty()) {
        const std::size_t cut = value.find(basic_repos_path);
        if (cut != kNone) value = Trimmed(RestFrom(value, cut + basic_repos_path.size()));
      }
      repository.Set(value);
    }
    if (found.author != kNone) author.Set(Trimmed(lines.Line(i + 1)));
    if (found.comment != kNone) {
      // The loops run to count, one past the last line: that empty line past the end gives the
      // comment its final "<br>" (a comment of lines "a" and "b" is "a<br>b<br><br>").
      std::size_t size = 0;
      for (std::size_t j = i + 1; j <= count; ++j) size += lines.Line(j).size() + 4;
      std::string comment;
      ReserveLarge(comment, size);
      for (std::size_t j = i + 1; j <= count; ++j) {
        comment += lines.Line(j);
        comment += "<br>";
      }
      fields.Comment = std::move(comment);
      break;
    }
  }

  if (revision.found) fields.Revision = revision.text;
  if (repository.found) fields.Repository = repository.text;
  if (author.found) fields.Author = author.text;
}

}  // namespace marrowby
