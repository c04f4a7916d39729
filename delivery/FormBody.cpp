/*
 * Builds a multipart/form-data body whose text fields are streamed out in pieces instead of joined
 * into one buffer. Each field gives three pieces (its head, its value and a CRLF), and one closing
 * boundary piece follows them all. Size is kept current as fields are added. Read walks the pieces
 * from a saved position, remembering which piece that position lies in. The boundary comes from
 * the local time of creation.
 */
#include "delivery/FormBody.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace marrowby {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The value brought into 0 .. modulus-1, so that each clock field keeps its width.
int Wrap(int value, int modulus) {
  // Negative values come out positive too: Wrap(-1, 100) is 99, and a year of 2024 gives 24.
  return ((value % modulus) + modulus) % modulus;
}

std::string BoundaryAt(const LocalDateTime& t) {
  // Six two-digit fields and one three-digit field make exactly 15 characters, which with the NUL
  // fill the buffer.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d%02d%02d%03d", Wrap(t.month, 100),
                Wrap(t.day, 100), Wrap(t.year, 100), Wrap(t.hour, 100), Wrap(t.minute, 100),
                Wrap(t.second, 100), Wrap(t.millisecond, 1000));
  return "--------" + std::string(digits);
}

}  // namespace

LocalDateTime LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return LocalDateTime{local.tm_year + 1900,
                       local.tm_mon + 1,
                       local.tm_mday,
                       local.tm_hour,
                       local.tm_min,
                       local.tm_sec,
                       static_cast<int>(now.tv_nsec / 1000000)};
}

FormBody::FormBody() : FormBody(LocalNow()) {}

FormBody::FormBody(const LocalDateTime& created_at)
    : boundary_(BoundaryAt(created_at)),
      closing_(std::string(kCrLf) + "--" + boundary_ + "--" + std::string(kCrLf)),
      size_(closing_.size()) {}

void FormBody::AddTextField(std::string_view name, std::string_view value) {
  AddField(name, Field{{}, std::string(value), {}, false}, value.size());
}

void FormBody::AddTextFieldView(std::string_view name, std::string_view value) {
  // Only a view of value is kept, so its bytes must stay alive and unchanged until the body has
  // been read.
  AddField(name, Field{{}, {}, value, true}, value.size());
}

void FormBody::AddField(std::string_view name, Field field, std::size_t value_size) {
  std::string head;
  // 38 is the length of the Content-Disposition text up to the name's opening quote; 5 covers the
  // closing quote and two CRLFs.
  head.reserve(2 + boundary_.size() + 2 + 38 + name.size() + 5);
  head.append("--").append(boundary_).append(kCrLf);
  head.append("Content-Disposition: form-data; name=\"").append(name).append("\"");
  head.append(kCrLf).append(kCrLf);
  size_ += head.size() + value_size + kCrLf.size();
  field.head = std::move(head);
  fields_.push_back(std::move(field));
  // The body after the read position has changed; find the position's piece afresh.
  piece_ = 0;
  piece_start_ = 0;
}

std::string FormBody::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

std::uint64_t FormBody::Size() const noexcept {
  return size_;
}

std::string_view FormBody::Piece(std::size_t index) const noexcept {
  const std::size_t field = index / 3;
  // Pieces run field by field as head, value, CRLF; with two fields, pieces 0 to 5 are the fields
  // and 6 is the closing boundary.
  if (field == fields_.size()) return closing_;
  switch (index % 3) {
    case 0:
      return fields_[field].head;
    case 1:
      return fields_[field].viewed ? fields_[field].view : fields_[field].value;
    default:
      return kCrLf;
  }
}

std::size_t FormBody::Read(char* dest, std::size_t n) {
  const std::size_t piece_count = fields_.size() * 3 + 1;
  std::size_t copied = 0;
  while (copied < n && piece_ < piece_count) {
    const std::string_view piece = Piece(piece_);
    const std::uint64_t offset = position_ - piece_start_;
    // A piece the position has passed, or an empty one, is stepped over. Read returns fewer than n
    // bytes only at the body's end, and 0 after it.
    if (offset >= piece.size()) {
      piece_start_ += piece.size();
      ++piece_;
      continue;
    }
    const std::size_t count = std::min<std::uint64_t>(n - copied, piece.size() - offset);
    std::memcpy(dest + copied, piece.data() + offset, count);
    copied += count;
    position_ += count;
  }
  return copied;
}

void FormBody::Rewind() noexcept {
  // Size is unchanged; the next Read starts again from the first piece.
  position_ = 0;
  piece_ = 0;
  piece_start_ = 0;
}

}  // namespace marrowby
