// The reader against the writer: every value the form can store read back
// from the written file, the reader's bounds the writer's largest file, the
// lines of two values that read two ways, and the output text's rules.
#include "application_reader.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application_file.h"
#include "application_layout.h"
#include "file_test_support.h"
#include "form.h"
#include "inbox_text.h"

namespace {

// The one file the writer leaves in the working directory.
std::string written_file() {
    const std::vector<std::string> names = file_test::entries();
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : file_test::read_bytes(names[0]);
}

// A value as the form stores it: a first key of any code but Enter (a
// control byte included), then characters 32-255.
std::string random_value(std::mt19937& random, int length) {
    std::string value;
    for (int i = 0; i < length; ++i) {
        int c = i == 0 ? std::uniform_int_distribution<int>(1, 255)(random)
                       : std::uniform_int_distribution<int>(32, 255)(random);
        if (c == '\r') c = '\n';
        value += static_cast<char>(c);
    }
    return value;
}

// Whatever the form stores, the reader gives back from the file the writer
// writes, with no fault; the checkbox marks as "X" or nothing.
TEST(ApplicationReader, ReadsBackEveryValueTheWriterWrites) {
    std::mt19937 random(20270103);
    const char* marks[] = {"", " ", "X"};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        file_test::WorkingDirectory directory;
        reset_form();
        for (FieldId id = 0; id < field_count; ++id) {
            if (field_specs[id].kind == FieldKind::Checkbox) {
                field_table[id] = ByteString(marks[std::uniform_int_distribution<int>(0, 2)(random)]);
            } else {
                const int longest = round % 10 == 0 ? longest_value : 12;
                field_table[id] =
                    ByteString(random_value(random, std::uniform_int_distribution<int>(0, longest)(random)));
            }
        }
        write_application();
        const Reading reading = read_application(written_file());
        ASSERT_FALSE(reading.refused);
        for (const Fault& fault : reading.faults) ADD_FAILURE() << fault_text(fault);
        for (FieldId id = 0; id < field_count; ++id) {
            const std::string expected = field_specs[id].kind == FieldKind::Checkbox
                                             ? (field_table[id] == "X" ? "X" : "")
                                             : std::string(field_table[id].view());
            EXPECT_EQ(reading.values[id], expected) << id;
        }
    }
}

// Every value at its longest and every role: the largest file and line
// kyxapp writes, which the reader's bounds take and no more.
TEST(ApplicationReader, BoundsAreTheLargestFileTheWriterWrites) {
    file_test::WorkingDirectory directory;
    reset_form();
    for (FieldId id = 0; id < field_count; ++id)
        field_table[id] =
            ByteString(field_specs[id].kind == FieldKind::Checkbox ? "X" : std::string(longest_value, 'w'));
    write_application();
    const std::string bytes = written_file();
    EXPECT_EQ(bytes.size(), longest_application_file());
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start <= bytes.size(); start = end + 2) {
        end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        longest = std::max(longest, end - start);
    }
    EXPECT_EQ(longest, static_cast<std::size_t>(longest_application_line()));
    EXPECT_TRUE(read_application(bytes).faults.empty());

    // One byte more in a value (and one less in another): still a file to
    // read, with its fault.
    std::string longer = bytes;
    longer.insert(bytes.find("HaNDLe : ") + 9, "w");
    longer.erase(longer.find("ReaL NaMe : ") + 12, 1);
    const Reading reading = read_application(longer);
    EXPECT_FALSE(reading.refused);
    ASSERT_FALSE(reading.faults.empty());
    EXPECT_EQ(fault_text(reading.faults.back()),
              "line 5, column 139: the value of HaNDLe is 128 characters long, where kyxapp takes at most 127.");
    // One byte more than the largest file: refused unread.
    EXPECT_TRUE(read_application(bytes + "w").refused);
}

// A first value that holds the second label's text: read where both values
// are as the form takes them, and where both readings are, at the label's
// first place, with values that the writer writes as the same file.
TEST(ApplicationReader, ALineOfTwoValuesReadsAsTheFormTakesThem) {
    const std::string middle = "            DaTa # : ";
    const struct {
        std::string voice, data, voice_read, data_read;
    } cases[] = {
        {"5" + middle + "x", "\x06y", "5" + middle + "x", "\x06y"},
        {"5" + middle, "", "5", middle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        file_test::WorkingDirectory directory;
        reset_form();
        field_table[voice_field] = ByteString(c.voice);
        field_table[data_field] = ByteString(c.data);
        write_application();
        const std::string bytes = written_file();
        const Reading reading = read_application(bytes);
        EXPECT_TRUE(reading.faults.empty());
        EXPECT_EQ(reading.values[voice_field], c.voice_read);
        EXPECT_EQ(reading.values[data_field], c.data_read);
        std::filesystem::remove("iamlame.app");
        field_table[voice_field] = ByteString(reading.values[voice_field]);
        field_table[data_field] = ByteString(reading.values[data_field]);
        write_application();
        EXPECT_EQ(written_file(), bytes);
    }
}

// No byte below 0x20 leaves shown_text but the line ends it makes of CR LF,
// and every byte keeps its glyph: ESC as an arrow, a lone CR and LF as theirs.
TEST(InboxText, ShownTextHoldsNoControlButItsLineEnds) {
    std::string every_byte;
    for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
    const std::string shown = shown_text(every_byte + "\r\n" + every_byte);
    std::size_t line_ends = 0;
    for (const char c : shown) {
        if (c == '\n') ++line_ends;
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
        EXPECT_NE(static_cast<unsigned char>(c), 0x7F);
    }
    EXPECT_EQ(line_ends, 1u);
    EXPECT_EQ(shown_text("\x1B[2J"), "\u2190[2J");
    EXPECT_EQ(shown_text("a\rb\nc\r\n"), "a\u266Ab\u25D9c\n");
    EXPECT_EQ(glyph_text("Bj\x94rk\x01"), "Bj\u00F6rk\u263A");
}

TEST(InboxText, NamesAreShownWithoutControls) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"Quasar.app", "Quasar.app"},
        {"Bj\xC3\xB6rk.app", "Bj\u00F6rk.app"},  // UTF-8 as it is
        {"Bj\x94rk.app", "Bj\u00F6rk.app"},      // a byte that is no UTF-8: code page 437
        {"\x1B[2J.app", "\u2190[2J.app"},        // ESC
        {"a\nb\x7F", "a\u25D9b\u2302"},          // LF, DEL
        {"\xC2\x9B"
         "2J",
         "\uFFFD2J"},                                    // C1 CSI
        {"abc\xE2\x80\xAEppa.exe", "abc\uFFFDppa.exe"},  // right-to-left override
    };
    for (const auto& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
}

TEST(InboxText, CsvAndJsonQuoting) {
    EXPECT_EQ(csv_field("plain"), "\"plain\"");
    EXPECT_EQ(csv_field("say \"hi\", then"), "\"say \"\"hi\"\", then\"");
    EXPECT_EQ(csv_field(""), "\"\"");
    for (const char* formula : {"=1+1", "+1", "-1", "@SUM(A1)", "--"})
        EXPECT_EQ(csv_field(formula), "\"'" + std::string(formula) + "\"") << formula;
    EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(json_string(std::string("\x01\x1F\x7F", 3)), "\"\\u0001\\u001f\\u007f\"");
    EXPECT_EQ(json_string("Bj\xC3\xB6rk"), "\"Bj\xC3\xB6rk\"");
    EXPECT_EQ(export_label(handle_field), "HaNDLe");
    EXPECT_EQ(export_label(address3_field), "City, St, Zip");
}

}  // namespace
