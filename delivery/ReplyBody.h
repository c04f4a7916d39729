// Reading a reply body: by its length, in chunks, or until the peer closes. Each reader stops
// once the body would exceed capacity bytes and then leaves exactly capacity bytes in out.
//
// The tolerances a sloppy peer is granted on the way to a body, each required of this reader and
// each pinned by the rows of tests/exchange/reply_reader_test.cpp named after it:
// - a line may end in a bare LF as well as CR LF (ReplyInput::ReadLine): "bare LF lines";
// - Content-Length wins over Transfer-Encoding: chunked (ReadBody): "length wins over chunked";
// - what follows a chunk size after a blank or ";" is dropped (ChunkSize): "chunk extension",
//   "chunk size then blank";
// - a chunk size that is not hexadecimal, or is too big, ends the body as a last chunk would
//   (ChunkSize): "malformed size ends the chunks", "size 80000000 ends the chunks";
// - a close before Content-Length bytes have come ends the body with what came, as a success
//   (ReadLengthBody): "length 10, close after 4".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "delivery/HeaderFields.h"
#include "delivery/ReplyInput.h"

namespace marrowby {

enum class BodyEnd {
  kComplete,      // the body ended by its own rule
  kOverCapacity,  // the body went on past capacity; reading stopped there
};

// The size a chunk-size line announces: the line is cut before its first blank or ";" (dropping
// a chunk extension) and the rest read as a hexadecimal number. 0 ends the chunks: zero, an
// empty or malformed text, or a value of 0x80000000 or more.
std::uint32_t ChunkSize(std::string_view line);

// Up to length bytes; a close before all have arrived ends the body with what arrived. Room for
// the body grows with what arrives, whatever length claims.
BodyEnd ReadLengthBody(ReplyInput& input, std::uint64_t length, std::string& out,
                       std::size_t capacity);

// Chunks up to the chunk whose size ends them, then one more line (dropped); trailer lines after
// it are not read. A close inside a chunk throws EIdConnClosedGracefully.
BodyEnd ReadChunkedBody(ReplyInput& input, std::string& out, std::size_t capacity);

// Everything until the peer closes.
BodyEnd ReadBodyToClose(ReplyInput& input, std::string& out, std::size_t capacity);

// The body as its head describes it: by a Content-Length of 1 or more; else in chunks when
// Transfer-Encoding contains "chunked" in any letter case; else until the close when
// Content-Length is missing, not an integer or negative; else (Content-Length 0) none.
BodyEnd ReadBody(ReplyInput& input, const HeaderFields& fields, std::string& out,
                 std::size_t capacity);

}  // namespace marrowby
