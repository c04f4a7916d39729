/*
 * Checks LogLines. It holds a log as one text, with every break normalised to CR LF and everything
 * from the first NUL removed. It gives the lines by index: Line reads at most the first 4096 bytes
 * of a line, WholeLine gives all of it, and LineStart gives its offset in the text. Any index past
 * the end reads as empty. SetText, from a view or from a string it takes over, reports whether the
 * text changed. When the normalised text would exceed kMemoCapacity it throws EInvalidOperation
 * and keeps the old content. LoadFromFile applies the same rules to the raw bytes of a regular
 * file, and throws EFOpenError, naming the absolute path, for anything else.
 */
#include "scan/LogLines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"

#include "tests/support/TempFolder.h"

namespace marrowby {
namespace {

using namespace std::string_literals;

// Reads through Line, so each entry is already cut to the read limit.
std::vector<std::string> AllLines(const LogLines& lines) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < lines.Count(); ++i) all.emplace_back(lines.Line(i));
  return all;
}

// input goes to SetText; text and lines are the normalised text and the line list it must produce.
struct TextCase {
  const char* name;
  std::string input;
  std::string text;
  std::vector<std::string> lines;
};

// Each lone CR or LF becomes CR LF, while LF CR and CR CR LF count as two breaks each. A final
// break adds no line, but two final breaks give an empty last line. The first NUL ends the text,
// and a break that follows it is dropped too.
TEST(LogLines, SetTextNormalisesBreaksCutsAtNulAndCountsLines) {
  const TextCase cases[] = {
      {"empty", "", "", {}},
      {"one line", "a", "a", {"a"}},
      {"trailing break not counted", "a\r\n", "a\r\n", {"a"}},
      {"only a break", "\n", "\r\n", {""}},
      {"two final breaks give an empty line", "a\n\n", "a\r\n\r\n", {"a", ""}},
      {"CR", "a\rb\r", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb", "a\r\nb", {"a", "b"}},
      {"CR LF", "a\r\nb", "a\r\nb", {"a", "b"}},
      {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb", {"a", "", "b"}},
      {"CR CR LF is two breaks", "a\r\r\nb", "a\r\n\r\nb", {"a", "", "b"}},
      {"CR at the end", "a\r", "a\r\n", {"a"}},
      {"mixed", "\r\n\n\r\r\nx", "\r\n\r\n\r\n\r\nx", {"", "", "", "", "x"}},
      {"NUL cuts", "a\nb\0c\nd"s, "a\r\nb", {"a", "b"}},
      {"NUL first", "\0abc"s, "", {}},
      {"CR before NUL stays a break", "a\r\0\nb"s, "a\r\n", {"a"}},
      {"high bytes kept", "\x80\xff\n\xa0", "\x80\xff\r\n\xa0", {"\x80\xff", "\xa0"}},
      {"control bytes kept", "\t\x01\x1f", "\t\x01\x1f", {"\t\x01\x1f"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines lines;
    // Earlier content, so each case shows that SetText replaces the text rather than adding to it.
    lines.SetText("old\r\ntext\r\nhere");
    EXPECT_TRUE(lines.SetText(c.input));
    EXPECT_EQ(lines.Text(), c.text);
    EXPECT_EQ(lines.Count(), c.lines.size());
    EXPECT_EQ(AllLines(lines), c.lines);
    EXPECT_EQ(lines.Line(lines.Count()), "");
    EXPECT_EQ(lines.Line(lines.Count() + 1), "");
    // static_cast<size_t>(-1) is the largest index. It reads as empty, like any other index past
    // the end.
    EXPECT_EQ(lines.Line(static_cast<std::size_t>(-1)), "");
    // Setting an equal text again returns false, because the result reports whether the content
    // changed.
    EXPECT_FALSE(lines.SetText(c.input)) << "the same text again";
  }
}

TEST(LogLines, EmptyWhenCreated) {
  LogLines lines;
  EXPECT_EQ(lines.Text(), "");
  EXPECT_EQ(lines.Count(), 0u);
  EXPECT_EQ(lines.Line(0), "");
  EXPECT_EQ(lines.Line(1), "");
}

TEST(LogLines, LineReadsAtMostItsFirst4096Bytes) {
  const struct {
    std::size_t length;
    std::size_t read;
  } cases[] = {{4095, 4095}, {4096, 4096}, {4097, 4096}, {100000, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    LogLines lines;
    // Three lines: "head", the long line and "next". The LF after the long line is normalised like
    // any break.
    lines.SetText("head\r\n" + std::string(c.length, 'x') + "\nnext");
    ASSERT_EQ(lines.Count(), 3u);
    EXPECT_EQ(lines.Line(1), std::string(c.read, 'x'));
    EXPECT_EQ(lines.Line(2), "next");
    // The results view shows every line whole.
    EXPECT_EQ(lines.WholeLine(1), std::string(c.length, 'x'));
    EXPECT_EQ(lines.WholeLine(2), "next");
    EXPECT_EQ(lines.WholeLine(3), "");
  }
}

// The capacity applies to the text after normalising and cutting. almost_full is the capacity less
// 10 bytes. Five lone CRs become five CR LF pairs, adding 5 bytes and reaching the capacity
// exactly. Six lone LFs add 6 and end 2 bytes over. A NUL at the capacity offset cuts an input 10
// bytes too long down to a text that fits.
TEST(LogLines, TextBeyondCapacityFailsAndKeepsContent) {
  // A few breaks near the end of a text just under the capacity decide whether it fits.
  const std::string almost_full(kMemoCapacity - 10, 'a');
  std::string nul_inside(kMemoCapacity + 10, 'a');
  nul_inside[kMemoCapacity] = '\0';
  const struct {
    const char* name;
    std::string input;
    bool fits;
    std::size_t count;
  } cases[] = {
      {"exactly the capacity", std::string(kMemoCapacity, 'a'), true, 1},
      {"one byte more", std::string(kMemoCapacity + 1, 'a'), false, 0},
      {"lone CRs grow it up to the capacity", almost_full + "\r\r\r\r\r", true, 5},
      {"lone LFs grow it past the capacity", almost_full + "\n\n\n\n\n\n", false, 0},
      {"CR LF pairs do not grow it", almost_full + "\r\n\r\n\r\n\r\n\r\n", true, 5},
      {"a NUL cuts it down to the capacity", nul_inside, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines lines;
    lines.SetText("kept\nlines");
    if (c.fits) {
      lines.SetText(c.input);
      // Every case that fits comes out at exactly the capacity, so the limit itself is accepted.
      EXPECT_EQ(lines.Text().size(), kMemoCapacity);
      EXPECT_EQ(lines.Count(), c.count);
    } else {
      try {
        lines.SetText(c.input);
        ADD_FAILURE() << "no failure";
      } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
      }
      // A failed SetText leaves the text, the count and the lines as they were.
      EXPECT_EQ(lines.Text(), "kept\r\nlines");
      EXPECT_EQ(lines.Count(), 2u);
      EXPECT_EQ(lines.Line(1), "lines");
    }
  }
}

// The lines of a normalised text by its definition: the pieces between CR LF pairs, less one final
// empty piece.
std::vector<std::string> PiecesOf(const std::string& text) {
  // The reference is built without LogLines. A trailing piece is added only when it is non-empty,
  // so "a\r\n\r\n" gives {"a", ""}, matching the rule that a final break adds no line.
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  for (std::size_t at; (at = text.find("\r\n", begin)) != std::string::npos; begin = at + 2) {
    pieces.push_back(text.substr(begin, at - begin));
  }
  if (begin < text.size()) pieces.push_back(text.substr(begin));
  return pieces;
}

// Texts whose line starts are kept in every way the index knows: blocks of short lines, blocks
// that span many bytes, blocks mixing both, and a last block that is only partly filled.
std::vector<std::pair<const char*, std::string>> IndexShapes() {
  // Each generated line gets "\r\n" appended. In the 200-byte shape each line already ends in
  // "\n", so an LF followed by CR LF puts an empty line after every full one.
  auto lines = [](std::size_t count, auto&& line_at) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line_at(i) + "\r\n";
    return text;
  };
  return {
      {"empty lines", lines(1000, [](std::size_t) { return std::string(); })},
      {"60-byte lines", lines(1000, [](std::size_t i) { return std::string(58, 'a' + i % 26); })},
      {"200-byte lines",
       lines(700, [](std::size_t i) { return std::string(200, 'a' + i % 26) + "\n"; })},
      {"a long line now and then",
       lines(900,
             [](std::size_t i) { return std::string(i % 97 == 5 ? 20000 : i % 7, 'a' + i % 26); })},
      {"lines longer than a read",
       lines(300, [](std::size_t i) { return std::string(kLineReadLimit + i % 5 - 2, 'x'); })},
      {"one line without a break", std::string(50000, 'y')},
      {"no final break", lines(259, [](std::size_t i) { return std::to_string(i); }) + "end"},
  };
}

TEST(LogLines, EveryLineReadsTheSameInAnyOrder) {
  for (const auto& [name, input] : IndexShapes()) {
    SCOPED_TRACE(name);
    LogLines lines;
    lines.SetText(input);
    const std::vector<std::string> pieces = PiecesOf(lines.Text());
    ASSERT_EQ(lines.Count(), pieces.size());
    auto check = [&](std::size_t i) {
      // Line must equal the first kLineReadLimit bytes of the piece. WholeLine must equal the
      // whole piece. LineStart must point at the place where that piece lies in Text.
      const std::string_view expected = std::string_view(pieces[i]).substr(0, kLineReadLimit);
      ASSERT_EQ(lines.Line(i), expected) << "line " << i;
      ASSERT_EQ(lines.WholeLine(i), pieces[i]) << "line " << i;
      ASSERT_EQ(lines.Text().compare(lines.LineStart(i), pieces[i].size(), pieces[i]), 0);
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) check(i);
    // A forward pass and a backward pass, so no line is read only after its neighbour.
    for (std::size_t i = pieces.size(); i-- > 0;) check(i);
    // Jumps forwards and backwards, inside a block and across blocks.
    for (std::size_t i = 0, at = 0; i < 2 * pieces.size(); ++i) {
      // With n = 1000 lines, at runs 0, 31, 520 and on. Checking at + 1 and at / 2 after each jump
      // reads the next line and one far back.
      at = (at * 7919 + 31) % pieces.size();
      check(at);
      if (at + 1 < pieces.size()) check(at + 1);
      check(at / 2);
    }
    EXPECT_EQ(lines.Line(pieces.size()), "");
    EXPECT_EQ(lines.WholeLine(pieces.size()), "");
    // LineStart one past the last line is the end of the text.
    EXPECT_EQ(lines.LineStart(pieces.size()), lines.Text().size());
  }
}

// Handing over the string must leave the argument empty, and must give the same text and lines as
// copying it. An equal copy afterwards must report no change.
TEST(LogLines, TakingTheTextOverGivesWhatCopyingGives) {
  std::vector<std::pair<const char*, std::string>> inputs = IndexShapes();
  inputs.emplace_back("lone LFs",
                      std::string(300000, 'z') + "\n\n" + std::string(70000, 'w') + "\nend\n");
  inputs.emplace_back("lone CRs and pairs", "a\rb\r\nc\n\rd\r\r\n\r");
  inputs.emplace_back("NUL cuts", "a\nb\0c\nd"s);
  inputs.emplace_back("CR before NUL", "a\r\0\nb"s);
  // The 10-byte unit repeated up to 1 MiB puts a CR LF pair, a lone CR, a lone LF and an LF CR
  // next to each other all through the text.
  inputs.emplace_back("breaks on every offset", [] {
    std::string text;
    while (text.size() < (std::size_t{1} << 20)) text += "ab\r\ncd\re\n\r";
    return text;
  }());
  // The taken text has no room to spare, some room, or room enough to grow where it lies.
  const std::size_t spare_room[] = {0, 3, 1u << 20};
  for (const auto& [name, input] : inputs) {
    for (const std::size_t spare : spare_room) {
      SCOPED_TRACE(std::string(name) + ", spare room " + std::to_string(spare));
      LogLines copied;
      copied.SetText(std::string_view(input));
      std::string taken_text;
      // reserve fixes the spare room before the input is copied in, so normalising must either
      // grow within it or move.
      taken_text.reserve(input.size() + spare);
      taken_text = input;
      LogLines taken;
      taken.SetText("old\ntext");
      EXPECT_TRUE(taken.SetText(std::move(taken_text)));
      EXPECT_TRUE(taken_text.empty());
      EXPECT_TRUE(taken.Text() == copied.Text());
      ASSERT_EQ(taken.Count(), copied.Count());
      // Runs through Count itself, so the empty read past the end is compared too.
      for (std::size_t i = 0; i <= taken.Count(); ++i) ASSERT_EQ(taken.Line(i), copied.Line(i));
      EXPECT_FALSE(taken.SetText(std::string(input))) << "the same text again";
    }
  }
}

// The capacity rule holds for the string that is handed over too. The old content stays even
// though the argument was given up.
TEST(LogLines, TakingATextBeyondCapacityFailsAndKeepsContent) {
  const std::string almost_full(kMemoCapacity - 10, 'a');
  const std::string inputs[] = {std::string(kMemoCapacity + 1, 'a'), almost_full + "\n\n\n\n\n\n"};
  for (const std::string& input : inputs) {
    LogLines lines;
    lines.SetText("kept\nlines");
    EXPECT_THROW(lines.SetText(std::string(input)), EInvalidOperation);
    EXPECT_EQ(lines.Text(), "kept\r\nlines");
    EXPECT_EQ(lines.Line(1), "lines");
  }
}

using testing::TempFolder;

// The bytes are taken without any decoding: bytes 0x80 to 0xFF and a UTF-8 byte-order mark stay as
// they are. Breaks and NULs are handled as in SetText.
TEST(LogLines, LoadFromFileTakesBytesAsTheyAre) {
  std::string high;
  for (int b = 0x80; b <= 0xff; ++b) high += static_cast<char>(b);
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"empty", "", ""},
      {"bytes 0x80 to 0xFF unchanged", "head\r\n" + high + "\r\n", "head\r\n" + high + "\r\n"},
      {"byte-order mark kept", "\xef\xbb\xbfRevision: 1", "\xef\xbb\xbfRevision: 1"},
      {"LF breaks normalised", "a\nb\n", "a\r\nb\r\n"},
      {"CR breaks normalised", "a\rb", "a\r\nb"},
      {"NUL cuts", "a\r\nb\0c"s, "a\r\nb"},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines lines;
    lines.SetText("old");
    // Write returns the path of the file it wrote, and that path is what is loaded.
    lines.LoadFromFile(folder.Write("log.txt", c.bytes));
    EXPECT_EQ(lines.Text(), c.text);
  }
}

// repeat grows each input to at least 3 MiB (3 << 20 bytes). The texts are compared with == so
// that a failure does not print megabytes.
TEST(LogLines, LoadFromFileOfAnySizeMatchesSetText) {
  // Breaks at every offset, so that wherever the file is read in parts a CR LF pair, a lone CR or
  // a lone LF lies across the cut.
  auto repeat = [](const std::string& head, const std::string& unit) {
    std::string bytes = head;
    while (bytes.size() < (std::size_t{3} << 20)) bytes += unit;
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"CR LF pairs, CR on odd offsets", repeat("x", "\r\n")},
      {"CR LF pairs, CR on even offsets", repeat("", "\r\n")},
      {"lone CRs", repeat("", "\r")},
      {"LF CR", repeat("", "\n\r")},
      {"CR CR LF", repeat("", "\r\r\n")},
      {"text and breaks", repeat("", "ab\r\ncd\re\n\r")},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines loaded;
    loaded.LoadFromFile(folder.Write("log.txt", c.bytes));
    LogLines set;
    set.SetText(c.bytes);
    EXPECT_TRUE(loaded.Text() == set.Text());
    EXPECT_EQ(loaded.Count(), set.Count());
  }
}

// The file sizes show the check is made on the text, not on the file. The second file is 7 bytes
// under the capacity, but its 13 break bytes normalise to 22, ending 2 over. The third file is 2
// bytes over the capacity, yet a NUL at offset 1 leaves only "a".
TEST(LogLines, LoadFromFileBeyondCapacityFailsAndKeepsContent) {
  const struct {
    const char* name;
    std::string bytes;
    bool fits;
  } cases[] = {
      {"one byte more than the capacity", std::string(kMemoCapacity + 1, 'a'), false},
      {"breaks grow it past the capacity",
       std::string(kMemoCapacity - 20, 'a') + "\n\r\n\r\n\n\n\r\r\r\r\r\r", false},
      {"a NUL within the capacity", "a\0"s + std::string(kMemoCapacity, 'b'), true},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder.Write("big.log", c.bytes);
    LogLines lines;
    lines.SetText("kept");
    if (c.fits) {
      lines.LoadFromFile(file);
      EXPECT_EQ(lines.Text(), "a");
    } else {
      EXPECT_THROW(lines.LoadFromFile(file), EInvalidOperation);
      EXPECT_EQ(lines.Text(), "kept");
    }
  }
}

// The message is "Cannot open file", the absolute path in quotes, a period and the reason. A
// relative path is resolved against the current directory. Each load runs on its own thread, so a
// load that blocks shows as a failure after 10 seconds instead of stalling the suite.
TEST(LogLines, LoadFromFileFailureNamesTheFullPathAndKeepsContent) {
  TempFolder folder;
  const std::string cwd = std::filesystem::current_path().string();
  const std::string folder_path = folder.Path().string();
  const std::string fifo = folder_path + "/fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;
    std::string message;
    bool writer_holds_it = false;  // a writer keeps the file open throughout the load
  } cases[] = {
      {"missing, absolute", folder_path + "/missing.log",
       "Cannot open file \"" + folder_path + "/missing.log\". No such file or directory"},
      {"missing, relative", "no-such-folder-here/missing.log",
       "Cannot open file \"" + cwd +
           "/no-such-folder-here/missing.log\". No such file or directory"},
      {"a folder", folder_path, "Cannot open file \"" + folder_path + "\". Is a directory"},
      // Only a regular file is read: anything else may never end or never answer.
      {"a FIFO a writer holds open", fifo, "Cannot open file \"" + fifo + "\". Not a regular file",
       true},
      {"a FIFO without a writer", fifo, "Cannot open file \"" + fifo + "\". Not a regular file"},
      {"a character device", "/dev/zero", "Cannot open file \"/dev/zero\". Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On Linux a read-write open of a FIFO does not wait for a peer, so the test can hold the
    // writer end itself.
    const int writer = c.writer_holds_it ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
    LogLines lines;
    lines.SetText("kept\nlines");
    auto load = std::async(std::launch::async, [&] {
      try {
        lines.LoadFromFile(c.path);
      } catch (const EFOpenError& e) {
        return e.Message();
      }
      return "no failure"s;
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the load blocks";
    }
    // This comes before get(), so a load stuck reading the FIFO sees end of file and the future
    // can complete.
    if (writer >= 0) ::close(writer);  // ends a blocked read
    EXPECT_EQ(load.get(), c.message);
    EXPECT_EQ(lines.Text(), "kept\r\nlines");
    EXPECT_EQ(lines.Count(), 2u);
  }
}

}  // namespace
}  // namespace marrowby
