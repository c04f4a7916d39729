// The multipart/form-data body of one post: text fields only, with a boundary taken from the local
// clock when the body is created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marrowby {

// A local date and time (time zone and daylight saving applied).
struct LocalDateTime {
  int year = 0;  // e.g. 2026
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The system's local date and time now.
LocalDateTime LocalNow();

class FormBody {
 public:
  FormBody();  // boundary from LocalNow()
  explicit FormBody(const LocalDateTime& created_at);

  void AddTextField(std::string_view name, std::string_view value);
  // The same without a copy of value: the body reads it where it lies, so it must stay unchanged
  // for as long as the body is read (a comment of many megabytes is then held once).
  void AddTextFieldView(std::string_view name, std::string_view value);

  const std::string& Boundary() const noexcept { return boundary_; }
  // "multipart/form-data; boundary=" followed by the boundary.
  std::string ContentType() const;
  // Bytes of the whole body; known before any read.
  std::uint64_t Size() const noexcept;

  // Copies up to n next bytes of the body into dest; returns how many (0 at the end).
  std::size_t Read(char* dest, std::size_t n);
  void Rewind() noexcept;

 private:
  // The body is the pieces head, value and CR LF of each field, then the closing delimiter; reads
  // copy from them directly, so the whole body is never built in one piece.
  struct Field {
    std::string head;  // delimiter line, Content-Disposition line and the empty line
    std::string value;
    std::string_view view;  // the value when the body does not hold it
    bool viewed = false;
  };
  void AddField(std::string_view name, Field field, std::size_t value_size);
  std::string_view Piece(std::size_t index) const noexcept;

  std::string boundary_;
  std::string closing_;
  std::vector<Field> fields_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  // The piece that holds the read position, and where it starts in the body.
  std::size_t piece_ = 0;
  std::uint64_t piece_start_ = 0;
};

}  // namespace marrowby
