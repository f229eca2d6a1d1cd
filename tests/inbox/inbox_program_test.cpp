// The reader as built, build/kyxapp-inbox, run on a table of files, each
// with the output or the message it must give: every golden file of
// tests/data, an inbox with session folders, and hostile files. The golden
// files also stand for the web page's downloads: the web tests prove that
// the page's download is the same file byte for byte.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application_file.h"
#include "cp437.h"
#include "file_test_support.h"
#include "form.h"

namespace {

using file_test::read_bytes;
using file_test::write_bytes;

// One finished run of the program. The status is its exit code, or 128 plus the signal's number
// when a signal ended it, so that a crash cannot pass for one of the statuses a test expects; out
// and err hold the raw bytes of the two streams.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// The program with these arguments in a folder, its output and errors kept
// in files of the scratch folder.
Outcome run_inbox(const std::vector<std::string>& arguments, const std::string& folder, const std::string& scratch) {
    // Files rather than pipes: the program can write more than a pipe holds while the parent does
    // nothing but wait. The two names are the same for each run, so runs must follow one another,
    // and a run's output has to be read before the next one truncates it.
    const std::string out_file = scratch + "/inbox-out", err_file = scratch + "/inbox-err";
    const pid_t child = ::fork();
    // The child opens its output files before it changes folder, so a relative scratch path still
    // means the parent's folder. 126 says that this preparation failed and 127 that the program
    // could not be executed; the tests expect 0, 1 or 2, so neither goes unnoticed.
    if (child == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.c_str()) != 0) _exit(126);
        // The pointers lead into the caller's strings, which live until execv replaces the
        // process. No shell stands between, so names with ESC, a leading dash or spaces arrive as
        // they are.
        std::vector<char*> argv{const_cast<char*>(KYXAPP_INBOX)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(KYXAPP_INBOX, argv.data());
        // _exit, not exit: the child is a copy of the test program and must not run its exit
        // handlers or flush its buffered output a second time.
        _exit(127);
    }
    Outcome run;
    int status = 0;
    ::waitpid(child, &status, 0);
    // A run ended by SIGSEGV, signal 11, gives 139, for example.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_bytes(out_file);
    run.err = read_bytes(err_file);
    return run;
}

// The file the writer writes for a form filled by fill: its bytes.
std::string writer_file(const std::function<void()>& fill) {
    // A fresh folder for the writer to work in, gone from use when the function returns.
    // SetUpTestSuite goes on with relative names after calling this, so it depends on the working
    // directory being put back by then.
    file_test::WorkingDirectory directory;
    // The field table is global: without the reset, a value set for an earlier file, such as the
    // real name of upper-half bytes, would turn up in the next one.
    reset_form();
    fill();
    write_application();
    const std::vector<std::string> names = file_test::entries();
    // The writer chooses the file's name itself, so the file is found by listing the folder.
    // Nothing written, or more than one entry, gives an empty string, which no comparison with a
    // real application file matches.
    return names.size() == 1 ? read_bytes(names[0]) : std::string();
}

// Sets access and modification time alike. The list is dated and sorted by the files' times, so
// files that a test expects in it need fixed ones. A symbolic link would get the time itself, not
// its target.
void set_time(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Replaces the first occurrence alone. A text that is not found fails the test: otherwise a
// changed golden file would quietly leave the damaged copy undamaged, and the case would test
// nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Eleven characters with a single ESC, at the front, since a control character further inside a
// value is what check reports as an error.
const std::string esc_handle = "\x1B[2J[31mRED";  // as kyxapp keeps it: the first key ESC
// 127 bytes, 0x80 to 0xFE. The counter is an int because a signed char could not hold these
// values; 0xFF, the no-break space, is tested in a handle instead.
const std::string upper_half = [] {
    std::string bytes;
    for (int c = 0x80; c <= 0xFE; ++c) bytes += static_cast<char>(c);
    return bytes;
}();
// Those bytes as code page 437 shows them, from its published table.
const std::string upper_half_glyphs = "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                                      "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■";

const time_t december_22 = 1797949800;  // 2026-12-22T14:30:00Z

// The files of the table, made once: folder "files" holds each alone,
// "applications" the ones that are exactly kyxapp's, "inbox" an inbox of
// session folders, "mixed" good and bad entries side by side.
class InboxProgram : public testing::Test {
protected:
    // Runs once, before the first test of the suite, and all tests share the result. A test that
    // adds a file to one of these folders must take it away again, or the tests that read the
    // folder after it see it too.
    static void SetUpTestSuite() {
        // This comes first: the relative names below are made in this folder, and path() later
        // finds them under it by absolute name.
        root_ = new file_test::WorkingDirectory;
        const std::string typed = read_bytes(KYX_TEST_DATA "/typed_form.app");
        const std::string worked = read_bytes(KYX_TEST_DATA "/worked_example.app");
        // Fields that are not set stay empty, so this file holds a handle and no role.
        const std::string esc = writer_file([] { field_table[handle_field] = ByteString(esc_handle); });
        // The handle is ß, a no-break space and ö in code page 437. With Coder as the one role,
        // the line of roles begins with the comma that belongs to Coder's label.
        const std::string high = writer_file([] {
            field_table[handle_field] = ByteString("\xE1\xFF\x94");
            field_table[real_name_field] = ByteString(upper_half);
            field_table[coder_field] = ByteString("X");
        });
        const std::string dashes = writer_file([] { field_table[handle_field] = ByteString("--"); });

        for (const char* folder : {"files", "applications", "inbox", "mixed", "links", "scratch"})
            std::filesystem::create_directory(folder);
        // The names are chosen here and need not follow from the handle: worked stands under two
        // of them, and check finds both exact. The .APP in capitals has to be taken for an
        // application when a folder is read. These six files are also the six records that the
        // export test counts.
        const std::map<std::string, std::string> applications = {
            {"typed_form.app", typed}, {"worked_example.app", worked},
            {"_[2J[31m.APP", esc},     {"\xC3\x9F\xC2\xA0\xC3\xB6.app", high},
            {"--.app", dashes},        {"-x.app", worked},
        };
        // The time is raised before it is used, so the first name in the map's byte order, --.app,
        // gets 14:31:00, the next one 14:32:00, and so on.
        time_t time = december_22;
        for (const auto& [name, bytes] : applications) {
            write_bytes("files/" + name, bytes);
            write_bytes("applications/" + name, bytes);
            set_time("applications/" + name, time += 60);
        }
        // The new handle is five characters long like the old one, and the next step changes the
        // title as well. The title therefore stays centred and agrees with the handle, and the ESC
        // is the one thing wrong: after the 11 characters of the label comes B in column 12, then
        // ESC in column 13.
        write_bytes("files/esc_inside.app", replaced(typed, "HaNDLe : Bj\x94rk", "HaNDLe : B\x1B[2J"));
        write_bytes("files/esc_inside.app",
                    replaced(read_bytes("files/esc_inside.app"), "for Bj\x94rk", "for B\x1B[2J"));
        // The length is given because a string made from the bare literal would end at the NUL.
        // The label takes 14 columns, so the NUL stands in column 17, as the message says.
        write_bytes("files/nul.app", replaced(typed, "Anna", std::string("An\0a", 4)));
        std::string lf = typed;
        // Takes the CR out of each CR LF. Searching from the start again is enough, since an
        // erased pair cannot be found twice.
        for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
        write_bytes("files/lf.app", lf);
        write_bytes("files/25_lines.app", typed + "\r\none line more");
        std::string utf8;
        // Each byte becomes the character that code page 437 shows for it, then that character's
        // UTF-8: 0x94 is ö and turns into the two bytes C3 B6. Four bytes are the longest UTF-8
        // sequence.
        for (const char c : typed) {
            char bytes[4];
            utf8.append(bytes,
                        static_cast<std::size_t>(encode_utf8(cp437_to_unicode(static_cast<unsigned char>(c)), bytes)));
        }
        // The conversion also turned CR into ♪ and LF into ◙, the glyphs of bytes 0x0D and 0x0A.
        // Putting the line ends back leaves a file as a converting transfer would make it.
        for (std::size_t at; (at = utf8.find("\u266A\u25D9")) != std::string::npos;)
            utf8.replace(at, std::string("\u266A\u25D9").size(), "\r\n");  // its line ends kept
        write_bytes("files/utf8.app", utf8);
        write_bytes("files/line_end_after.app", typed + "\r\n");
        // Lines of 80 bytes: 131072 of them make exactly 10485760 bytes, the size that the
        // expected message names.
        std::string big;
        while (big.size() < 10 * 1024 * 1024) big += std::string(78, 'a') + "\r\n";
        write_bytes("files/big.app", big);
        // 600 characters without a line end, against the 288 a line may have, so the message
        // points at column 289.
        write_bytes("files/long_line.app", std::string(600, 'a'));
        // An empty folder with an application's name. Named as an argument it is read as a folder
        // and gives nothing, with status 0; found inside a folder, as in mixed, it is refused.
        std::filesystem::create_directory("files/dir.app");
        // The first letter that differs is the A in column 9, and that is the column the message
        // must give, not the start of the label.
        write_bytes("files/wrong_label.app", replaced(typed, "ReaL NaMe : ", "ReaL NAMe : "));
        write_bytes("files/wrong_roles.app", replaced(typed, ":  Dist Site ,Artist ", ":  Artist ,Dist Site "));
        // Takes three of the 28 spaces before the title, which leaves 25.
        write_bytes("files/title_off.app", replaced(typed, "   KYX Application for Bj", "KYX Application for Bj"));

        // An inbox: two finished sessions (the later folder holding the
        // earlier file), an empty one, one being written, a collected file
        // at the top, and what is no application.
        const std::string one = "inbox/20261222-143005.123456789-Xk3aPq";
        // File times and folder names give opposite orders here: list, which goes by time, must
        // put Björk first, while show and check, which go by name, must put Quasar first.
        const std::string two = "inbox/20261222-150000.000000000-Ab12Cd";
        for (const std::string& folder :
             {one, two, std::string("inbox/20261222-160000.000000000-Zz99Yy"), std::string("inbox/20261222-170000-Qq")})
            std::filesystem::create_directory(folder);
        write_bytes(one + "/Quasar.app", worked);
        set_time(one + "/Quasar.app", december_22 + 60);
        write_bytes(two + "/Bj\xC3\xB6rk.app", typed);
        set_time(two + "/Bj\xC3\xB6rk.app", december_22);
        // What a session that is still writing leaves visible: a cut-off file whose name starts
        // with a dot and does not end in .app. The tests on this inbox expect status 0 and no
        // message about it.
        write_bytes("inbox/20261222-170000-Qq/.Quasar.app.AbC123", worked.substr(0, 100));
        write_bytes("inbox/_[2J[31m.APP", esc);
        // One day after the typed form, so this file comes last in the list.
        set_time("inbox/_[2J[31m.APP", december_22 + 86400);
        write_bytes("inbox/notes.txt", "not an application");

        // The initial letters fix the order in which the files are read, and with it the order of
        // the expected messages.
        write_bytes("mixed/a_good.app", worked);
        write_bytes("mixed/b_lf.app", lf);
        std::filesystem::create_directory("mixed/c_dir.app");
        // A relative target is resolved from the folder that holds the link, hence the ".."
        // although the working directory is the root.
        std::filesystem::create_symlink("../files/typed_form.app", "mixed/d_link.app");
        ::mkfifo("mixed/e_fifo.app", 0600);
        make_socket("mixed/f_socket.app");
        set_time("mixed/a_good.app", december_22);

        // Symbolic links, each to an application that is readable: a file's
        // own name, and a session folder of an inbox.
        std::filesystem::create_symlink("../files/typed_form.app", "links/file.app");
        std::filesystem::create_symlink("../files/dir.app", "links/folder.app");
        // A link to nothing must be refused as a link, not reported as a missing file: that shows
        // that the name itself is examined and not what it leads to.
        std::filesystem::create_symlink("nowhere.app", "links/dangling.app");
        std::filesystem::create_directory("links/inbox");
        std::filesystem::create_directory("links/inbox/20261222-143005.123456789-Xk3aPq");
        write_bytes("links/inbox/20261222-143005.123456789-Xk3aPq/Quasar.app", worked);
        // From links/inbox the target is the applications folder, which holds readable files. If a
        // command followed the link, Björk from typed_form.app would show up in its output.
        std::filesystem::create_symlink("../../applications", "links/inbox/20261222-150000.000000000-Ab12Cd");
    }
    // A Unix socket bound at path, left behind as a socket file.
    static void make_socket(const std::string& path) {
        // The zeroed structure supplies the terminating NUL, which copy does not write. sun_path
        // is a short array and a longer path would be cut, so callers pass a short relative one.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // It is bind that creates the socket file, and closing the descriptor does not remove it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    // Absolute, so it holds whatever the working directory is at the moment.
    static std::string path(const std::string& name) { return root_->path() + "/" + name; }
    // The folder is where the program is started, so file names in its messages are relative to
    // it: plain names in files, names like inbox/... when started in ".".
    static Outcome run(const std::vector<std::string>& arguments, const std::string& folder = "files") {
        return run_inbox(arguments, path(folder), path("scratch"));
    }

    // Static because GoogleTest makes a new fixture object for each test, while the files are made
    // once for all of them.
    static file_test::WorkingDirectory* root_;
};
file_test::WorkingDirectory* InboxProgram::root_ = nullptr;

std::string spaces(int count) { return std::string(static_cast<std::size_t>(count), ' '); }
const std::string separator = "─" + [] {
    std::string rules;
    for (int i = 0; i < 77; ++i) rules += "═";
    return rules;
}() + "─";

// One run and what it must give. With status 2, err holds the message alone, and the test adds the
// usage that the program prints after it.
struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
};

// The reasons are kept without file name or prefix, because check gives them on its output after
// the name, and the other commands on standard error after "kyxapp-inbox: " and the name.
const std::string refused_nul =
    "line 6, column 17: a NUL byte, which kyxapp never writes: a binary file, not an application file.";
const std::string refused_big =
    "it is 10485760 bytes long, larger than any application file (at most 2476 bytes): not an application file.";
const std::string refused_directory = "a directory, not an application file.";
const std::string refused_link = "a symbolic link, which is not followed.";
// Opening a FIFO for reading waits for a writer, and here there is none: a reader that simply
// opened what it finds would hang.
const std::string refused_special = "not a regular file (a FIFO, a device or a socket): not read.";

TEST_F(InboxProgram, EachFileGivesItsOutputOrMessage) {
    // Status 0 means that nothing was wrong, 1 that a file was refused or, for check, not exact,
    // and 2 that the command line itself was wrong. The findings of check are its result and go to
    // standard output.
    const Case cases[] = {
        {"the typed form, golden",
         {"check", "typed_form.app"},
         0,
         "typed_form.app: exactly as kyxapp writes it.\n",
         ""},
        {"the worked example, golden",
         {"check", "worked_example.app"},
         0,
         "worked_example.app: exactly as kyxapp writes it.\n",
         ""},
        {"names starting with -, and a later -- as a file",
         {"check", "--.app", "-x.app", "--", "-x.app"},
         1,
         "--.app: exactly as kyxapp writes it.\n-x.app: exactly as kyxapp writes it.\n"
         "--: cannot be opened: no such file or directory.\n-x.app: exactly as kyxapp writes it.\n",
         ""},
        {"-- before the files", {"check", "--", "-x.app"}, 0, "-x.app: exactly as kyxapp writes it.\n", ""},
        {"ESC as the handle's first key, as kyxapp keeps it",
         {"check", "_[2J[31m.APP"},
         0,
         "_[2J[31m.APP: exactly as kyxapp writes it.\n",
         ""},
        {"bytes over 127", {"check", "ß\u00A0ö.app"}, 0, "ß\u00A0ö.app: exactly as kyxapp writes it.\n", ""},
        {"ESC inside a value",
         {"check", "esc_inside.app"},
         1,
         "esc_inside.app: line 5, column 13: a control character (0x1B) inside the value of HaNDLe, where kyxapp "
         "keeps one only as a value's first character.\n",
         ""},
        {"NUL, checked", {"check", "nul.app"}, 1, "nul.app: " + refused_nul + "\n", ""},
        {"NUL, shown", {"show", "nul.app"}, 1, "", "kyxapp-inbox: nul.app: " + refused_nul + "\n"},
        {"24 lines without CR LF",
         {"check", "lf.app"},
         1,
         "lf.app: line 1, column 80: the line ends with LF alone, where kyxapp writes CR LF.\n"
         "lf.app: line 1, column 769: the file ends after line 1, where kyxapp writes 24 lines.\n",
         ""},
        {"converted to UTF-8",
         {"check", "utf8.app"},
         1,
         "utf8.app: line 1, column 1: the text is UTF-8, where kyxapp writes code page 437: the file was converted on "
         "its way.\n",
         ""},
        {"25 lines",
         {"check", "25_lines.app"},
         1,
         "25_lines.app: line 25, column 1: the file goes on past line 24, where kyxapp's file ends.\n",
         ""},
        {"a line end after the last line",
         {"check", "line_end_after.app"},
         1,
         "line_end_after.app: line 24, column 80: a line end after the last line, where kyxapp ends the file with the "
         "separator alone.\n",
         ""},
        {"a 10 MB file, checked", {"check", "big.app"}, 1, "big.app: " + refused_big + "\n", ""},
        {"a 10 MB file, shown", {"show", "big.app"}, 1, "", "kyxapp-inbox: big.app: " + refused_big + "\n"},
        {"a 10 MB file, listed", {"list", "big.app"}, 1, "", "kyxapp-inbox: big.app: " + refused_big + "\n"},
        {"a line longer than any",
         {"check", "long_line.app"},
         1,
         "long_line.app: line 1, column 289: the line is longer than any line of an application file (at most 288 "
         "characters): not an application file.\n",
         ""},
        {"a folder named, empty, checked", {"check", "dir.app"}, 0, "", ""},
        {"a folder named, empty, shown", {"show", "dir.app"}, 0, "", ""},
        {"a wrong label",
         {"check", "wrong_label.app"},
         1,
         "wrong_label.app: line 6, column 9: expected the label \"  ReaL NaMe : \", found \"  ReaL NAMe : \".\n",
         ""},
        {"roles out of order",
         {"check", "wrong_roles.app"},
         1,
         "wrong_roles.app: line 22, column 22: expected the roles as kyxapp marks them (\" Dist Site ,Courier ,Artist "
         ",Coder \" with the roles not applied for left out), found \" Artist ,Dist Site \".\n",
         ""},
        {"the title not centred",
         {"check", "title_off.app"},
         1,
         "title_off.app: line 2, column 1: 25 spaces before the title, where kyxapp centres it with 28 for a handle "
         "of 5 characters.\n",
         ""},
        {"a file that is not there",
         {"show", "missing.app"},
         1,
         "",
         "kyxapp-inbox: missing.app: cannot be opened: no such file or directory.\n"},
        {"show without files", {"show"}, 2, "", "kyxapp-inbox: show needs the application files or folders to read.\n"},
        {"export without a format", {"export", "."}, 2, "", "kyxapp-inbox: export needs --csv or --json.\n"},
    };
    // The usage comes from the program, so that a change of its wording needs no change in the
    // table; UsageMessagesAndManualPageAgree tests its content.
    const std::string usage = run({"--help"}).out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.status == 2 ? c.err + usage : c.err);
    }
}

TEST_F(InboxProgram, ShowsTheTextAsThePcDoes) {
    // A single file is shown without a heading. Quasar has six characters, so 27 spaces stand
    // before the title, one fewer than for a handle of five.
    const Outcome worked = run({"show", "-x.app"});
    EXPECT_EQ(worked.status, 0);
    EXPECT_EQ(worked.err, "");
    EXPECT_EQ(worked.out, separator + "\n" + spaces(27) + "KYX Application for Quasar\n" + separator + "\n\n" +
                              "  HaNDLe : Quasar\n  ReaL NaMe : \n  VoiCe # : " + spaces(12) + "DaTa # : \n\n" +
                              separator + "\n\n  aDDReSS : \n" + spaces(12) + "\n" + spaces(12) + "\n\n" + separator +
                              "\n\n  BoaRD NaMe :    BoaRD # : \n  SToRaGe SPaCe :      MaX BauD : \n  NeTS : \n" +
                              "  aFFiLiaTioNS : \n\n     aPPLYiNG FoR :  Dist Site ,Artist \n\n" + separator + "\n");

    // With more than one file each gets a heading with its name, and an empty line separates it
    // from the file before.
    const Outcome esc = run({"show", "_[2J[31m.APP", "ß\u00A0ö.app"});
    EXPECT_EQ(esc.status, 0);
    // ESC must come out as ←, the glyph code page 437 has for byte 0x1B, so that a terminal prints
    // the rest as plain text instead of obeying it.
    EXPECT_NE(esc.out.find("==> _[2J[31m.APP <==\n" + separator + "\n" + spaces(25) +
                           "KYX Application for \u2190[2J[31mRED\n"),
              std::string::npos);
    EXPECT_NE(esc.out.find("\n  HaNDLe : \u2190[2J[31mRED\n"), std::string::npos);
    EXPECT_NE(esc.out.find("\n\n==> ß\u00A0ö.app <==\n"), std::string::npos);
    EXPECT_NE(esc.out.find("\n  HaNDLe : ß\u00A0ö\n  ReaL NaMe : " + upper_half_glyphs + "\n"), std::string::npos);
    EXPECT_NE(esc.out.find("\n     aPPLYiNG FoR :  ,Coder \n"), std::string::npos);

    // A file kyxapp did not write is shown too, and named as such.
    const Outcome lf = run({"show", "lf.app"});
    EXPECT_EQ(lf.status, 0);
    // ◙ takes three bytes in UTF-8, hence the 3. A LF without its CR is shown as this glyph and
    // does not break the line.
    EXPECT_EQ(lf.out.substr(0, separator.size() + 3), separator + "\u25D9");
    EXPECT_EQ(lf.err, "kyxapp-inbox: lf.app: not exactly as kyxapp writes it (kyxapp-inbox check says where).\n");
}

// Whatever the file, no byte below 0x20 reaches the terminal but the line
// ends: not from show, not from its messages, not from the file names.
TEST_F(InboxProgram, ShowGivesNoControlButLineEnds) {
    // The order in which the directory is read is not fixed, so the checks below do not depend on
    // it.
    std::vector<std::string> arguments{"show"};
    for (const auto& entry : std::filesystem::directory_iterator(path("files")))
        arguments.push_back(entry.path().filename().string());
    // A file name that would set a terminal's window title if it were printed raw: ESC ]0; starts
    // the sequence and BEL ends it.
    write_bytes(path("files") + "/\x1B]0;title\x07.app", read_bytes(path("files") + "/esc_inside.app"));
    arguments.push_back("\x1B]0;title\x07.app");
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 1);  // the NUL, the 10 MB file, the directory
    for (const std::string* output : {&result.out, &result.err}) {
        for (std::size_t i = 0; i < output->size(); ++i) {
            // Where char is signed, the bytes of UTF-8 from 0x80 on would be negative and fail the
            // comparison with 0x20.
            const auto byte = static_cast<unsigned char>((*output)[i]);
            EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "byte " << static_cast<int>(byte) << " at " << i;
            EXPECT_NE(byte, 0x7F);
        }
    }
    // ESC is shown as ← and BEL as •, in the messages as in the text.
    EXPECT_NE(result.err.find("kyxapp-inbox: \u2190]0;title\u2022.app: not exactly"), std::string::npos);
    // The files folder belongs to the whole suite. The checks before this line are EXPECTs, which
    // do not end the test early, so a failed one does not leave the file behind.
    std::filesystem::remove(path("files") + "/\x1B]0;title\x07.app");
}

TEST_F(InboxProgram, ListsAnInboxBySessionFoldersAndTime) {
    // Started in the root, so that the last column gives paths that begin with inbox/.
    const Outcome result = run({"list", "inbox"}, ".");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Widths count characters, not bytes: Björk is padded as 5 although it has 6 bytes. The widest
    // handle has 11 characters, the real name 13, the board 7 and the roles 17; an empty value is
    // padded to its column's width like any other.
    EXPECT_EQ(result.out,
              // Columns as wide as their widest value and two spaces.
              "2026-12-22T14:30:00Z  Björk" + spaces(11 - 5 + 2) + "Anna Svensson  The Pit  Dist Site, Artist  " +
                  "inbox/20261222-150000.000000000-Ab12Cd/Björk.app\n" + "2026-12-22T14:31:00Z  Quasar" +
                  spaces(11 - 6 + 2) + spaces(13 + 2) + spaces(7 + 2) +
                  "Dist Site, Artist  inbox/20261222-143005.123456789-Xk3aPq/Quasar.app\n" +
                  "2026-12-23T14:30:00Z  \u2190[2J[31mRED  " + spaces(13 + 2) + spaces(7 + 2) + spaces(17 + 2) +
                  "inbox/_[2J[31m.APP\n");
}

TEST_F(InboxProgram, ListNamesWhatItLeavesOut) {
    const Outcome result = run({"list", "mixed"}, ".");
    EXPECT_EQ(result.status, 1);
    // The six spaces are three times the gap of two: after the handle, after an empty real name
    // and after an empty board name. The entries left out do not widen a column.
    EXPECT_EQ(result.out, "2026-12-22T14:30:00Z  Quasar      Dist Site, Artist  mixed/a_good.app\n");
    EXPECT_EQ(result.err,
              "kyxapp-inbox: mixed/b_lf.app: not exactly as kyxapp writes it, left out (kyxapp-inbox check says "
              "where).\n"
              "kyxapp-inbox: mixed/c_dir.app: " +
                  refused_directory +
                  "\n"
                  "kyxapp-inbox: mixed/d_link.app: " +
                  refused_link + "\nkyxapp-inbox: mixed/e_fifo.app: " + refused_special +
                  "\nkyxapp-inbox: mixed/f_socket.app: " + refused_special + "\n");
}

// No command reads through a symbolic link: not a file's own name, whatever
// it leads to, named or found in a folder, nor a session folder, whether the
// inbox is read or a glob of its session folders' files names it.
TEST_F(InboxProgram, NoCommandFollowsALink) {
    const std::string linked_session = "links/inbox/20261222-150000.000000000-Ab12Cd";
    const std::string linked_folder = "a symbolic link to a folder, which is not followed";
    const std::string session_file =
        linked_session + "/worked_example.app: its folder is a symbolic link, which is not followed.";
    const std::string quasar = "links/inbox/20261222-143005.123456789-Xk3aPq/Quasar.app";
    // In the order of the names, as a folder is read; named_refused below follows the order of the
    // arguments instead.
    const std::string links_refused = "links/dangling.app: " + refused_link + "\nlinks/file.app: " + refused_link +
                                      "\nlinks/folder.app: " + refused_link + "\n";
    // Turns lines as check prints them into the lines that the other commands write to standard
    // error, by putting the program's name before each.
    auto on_stderr = [](const std::string& lines) {
        std::istringstream in(lines);
        std::string out;
        for (std::string line; std::getline(in, line);) out += "kyxapp-inbox: " + line + "\n";
        return out;
    };
    for (const std::string command : {"show", "check", "list", "export"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> named{command, "links/file.app", "links/dangling.app", "links/folder.app"};
        std::vector<std::string> folders{command, "links", "links/inbox"};
        std::vector<std::string> globbed{command, quasar, linked_session + "/worked_example.app"};
        // export needs its format, which goes right after the command. The loop takes pointers so
        // that the three lists themselves are changed, not copies.
        if (command == "export")
            for (auto* arguments : {&named, &folders, &globbed}) arguments->insert(arguments->begin() + 1, "--json");

        const Outcome by_name = run(named, ".");
        EXPECT_EQ(by_name.status, 1);
        const std::string named_refused = "links/file.app: " + refused_link + "\nlinks/dangling.app: " + refused_link +
                                          "\nlinks/folder.app: " + linked_folder +
                                          ": a / after its name reads the folder it leads to.\n";
        if (command == "check") {
            EXPECT_EQ(by_name.out, named_refused);
        } else {
            EXPECT_EQ(by_name.err, on_stderr(named_refused));
            // With every argument refused, the JSON export is still a valid document, an empty
            // array.
            EXPECT_EQ(by_name.out, command == "export" ? "[]\n" : "");
        }

        const Outcome in_folders = run(folders, ".");
        EXPECT_EQ(in_folders.status, 1);
        const std::string session_refused = linked_session + ": " + linked_folder + " inside a folder.\n";
        if (command == "check")
            EXPECT_EQ(in_folders.out, links_refused + quasar + ": exactly as kyxapp writes it.\n" + session_refused);
        else
            EXPECT_EQ(in_folders.err, on_stderr(links_refused + session_refused));
        // The real session beside the linked one must still be read: a refusal must not end the
        // run.
        EXPECT_NE(in_folders.out.find(command == "check" ? quasar + ": exactly" : "Quasar"), std::string::npos);
        // With the slash, because check's output also holds the refusal, which names the linked
        // folder itself. Only a file reached through it would have the slash after the name.
        EXPECT_EQ(in_folders.out.find("Ab12Cd/"), std::string::npos);
        EXPECT_EQ(in_folders.out.find("Björk"), std::string::npos);

        const Outcome by_glob = run(globbed, ".");
        EXPECT_EQ(by_glob.status, 1);
        // The first line of check's output is the finding for Quasar.app, so what follows the
        // first line end is the refusal. The other commands have just the refusal on standard
        // error.
        EXPECT_EQ(command == "check" ? by_glob.out.substr(by_glob.out.find('\n') + 1) : by_glob.err,
                  command == "check" ? session_file + "\n" : on_stderr(session_file + "\n"));
        EXPECT_NE(by_glob.out.find(command == "check" ? quasar + ": exactly" : "Quasar"), std::string::npos);
    }

    // A "/" after a link's name asks for the folder it leads to.
    const Outcome followed = run({"list", linked_session + "/"}, ".");
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_NE(followed.out.find("Björk"), std::string::npos);
}

// show and check read a folder as list does: its session folders, in the
// order of their names, which is the order of arrival.
TEST_F(InboxProgram, ShowAndCheckReadAnInbox) {
    // Here the order is that of the names, with the file at the top last, since _ sorts after the
    // digits. The empty session, the unfinished file and notes.txt get no line.
    const Outcome checked = run({"check", "inbox"}, ".");
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, "inbox/20261222-143005.123456789-Xk3aPq/Quasar.app: exactly as kyxapp writes it.\n"
                           "inbox/20261222-150000.000000000-Ab12Cd/Björk.app: exactly as kyxapp writes it.\n"
                           "inbox/_[2J[31m.APP: exactly as kyxapp writes it.\n");
    const Outcome shown = run({"show", "inbox"}, ".");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    const std::size_t quasar = shown.out.find("==> inbox/20261222-143005.123456789-Xk3aPq/Quasar.app <==\n");
    const std::size_t bjork = shown.out.find("\n\n==> inbox/20261222-150000.000000000-Ab12Cd/Björk.app <==\n");
    ASSERT_NE(quasar, std::string::npos);
    ASSERT_NE(bjork, std::string::npos);
    EXPECT_LT(quasar, bjork);
    // Searched from Björk's heading on, so that the title is known to stand under that heading.
    EXPECT_NE(shown.out.find("KYX Application for Björk\n", bjork), std::string::npos);
}

// The usage, the messages that name the commands and the manual page's
// synopsis give the same commands, with the same arguments: the program
// names them in one table, and the manual page is written by hand.
TEST_F(InboxProgram, UsageMessagesAndManualPageAgree) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    std::vector<std::string> names, arguments;
    std::istringstream usage(help.out);
    for (std::string line; std::getline(usage, line);) {
        // Each line of the usage must be a command: 7 characters, "usage: " on the first line and
        // spaces below it, then "kyxapp-inbox ", whose 13 characters are skipped to reach the
        // command's name.
        const std::size_t at = line.find("kyxapp-inbox ");
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, at), names.empty() ? "usage: " : "       ");
        std::istringstream words(line.substr(at + 13));
        std::string name, rest;
        words >> name;
        // For a command without arguments the read fails and rest stays empty, which is the right
        // value.
        std::getline(words >> std::ws, rest);
        names.push_back(name);
        arguments.push_back(rest);
    }
    // The list built next joins its last name with "or", which takes at least two names.
    ASSERT_GE(names.size(), 2u);
    std::string listed;
    // Three names a, b and c would give "a, b or c".
    for (std::size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    EXPECT_EQ(run({}).err, "kyxapp-inbox: a command is missing: " + listed + ".\n" + help.out);
    EXPECT_EQ(run({"lsit"}).err, "kyxapp-inbox: no command lsit: " + listed + ".\n" + help.out);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The file does not exist and export gets no format, so these runs fail, but not because
        // the command is unknown: each name in the usage is one the program accepts.
        EXPECT_EQ(run({name, "--", "missing.app"}).err.find("no command"), std::string::npos);
    }

    // The synopsis: ".B kyxapp-inbox NAME", then its arguments, each line a
    // macro whose words are set together, until ".br".
    std::ifstream page(KYX_INBOX_MANUAL);
    std::vector<std::string> page_names, page_arguments;
    for (std::string line; std::getline(page, line) && line != ".SH DESCRIPTION";) {
        // The prefix is 16 characters long and the rest of the line is the name. An empty entry
        // for the arguments is opened with it, and the macro lines that follow add to that entry.
        if (line.rfind(".B kyxapp-inbox ", 0) == 0) {
            page_names.push_back(line.substr(16));
            page_arguments.emplace_back();
        } else if (!page_names.empty() && line != ".br" && line[0] == '.') {
            // Drops the macro's own name, then spaces and backslashes, and sets the letters in
            // capitals: ".RI [ file ]" becomes [FILE]. Typeface and roff escapes thus do not count
            // in the comparison.
            for (const char c : line.substr(line.find(' ') + 1))
                if (c != ' ' && c != '\\')
                    page_arguments.back() += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    EXPECT_EQ(page_names, names);
    for (std::string& each : arguments) {
        // The usage's arguments get the same treatment as the manual page's, or the two could not
        // be equal.
        std::erase(each, ' ');
        for (char& c : each) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(page_arguments, arguments);
}

// The export read by Python's csv and json modules, and its values put back
// into the field table: the writer then writes every file byte for byte.
TEST_F(InboxProgram, ExportReadBackGivesEveryFilesValues) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/python3 to read the export";
    for (const std::string format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        const Outcome exported = run({"export", "--" + format, "applications"}, ".");
        ASSERT_EQ(exported.status, 0) << exported.err;
        write_bytes(path("export"), exported.out);
        // The script's output is read below as one line per value, the label and the value in hex
        // with a space between, and an empty line after each record. In hex, a value with spaces
        // or line ends cannot be mistaken for that structure.
        const std::string command = "/usr/bin/python3 " KYX_INBOX_TESTS "/read_export.py " + format + " <" +
                                    path("export") + " >" + path("records");
        ASSERT_EQ(std::system(command.c_str()), 0);

        std::map<std::string, FieldId> fields;
        // The export names a field by its label in the file, or by its label in the form where the
        // file has none; this map leads from that name back to the field.
        for (FieldId id = 0; id < field_count; ++id)
            fields[field_specs[id].file_label != nullptr ? field_specs[id].file_label : field_specs[id].form_label] =
                id;
        auto unhex = [](const std::string& hex) {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            return bytes;
        };
        std::map<std::string, std::string> record;
        int records = 0;
        std::string line;
        const std::string all = read_bytes(path("records"));
        // Text after the last line end is not read, and a record is compared when its empty line
        // comes, so the last record needs one too.
        for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
            line = all.substr(start, end - start);
            if (!line.empty()) {
                const std::size_t space = line.find(' ');
                record[unhex(line.substr(0, space))] = unhex(line.substr(space + 1));
                continue;
            }
            ++records;
            SCOPED_TRACE(record["file"]);
            std::map<FieldId, std::string> values;
            for (const auto& [label, utf8] : record) {
                if (label == "time" || label == "file") continue;
                // A label that is no field's would otherwise add an entry to the map through
                // fields[label] below and pass for field 0.
                ASSERT_EQ(fields.count(label), 1u) << label;
                std::string value = utf8;
                // For the handle -- the CSV holds '--, and the apostrophe goes. One that stands
                // before any other character belongs to the value and stays, and JSON values are
                // taken as they are.
                if (format == "csv" && value.size() > 1 && value[0] == '\'' &&
                    std::string("=+-@").find(value[1]) != std::string::npos)
                    value.erase(0, 1);  // the apostrophe that keeps a spreadsheet from a formula
                std::string cp437;
                // decode_utf8 moves pos past the character it reads, so the loop has no step of
                // its own. A negative result of unicode_to_cp437 means that the character has no
                // byte in code page 437.
                for (std::size_t pos = 0; pos < value.size();) {
                    char32_t c = 0;
                    ASSERT_TRUE(decode_utf8(value, pos, c));
                    ASSERT_GE(unicode_to_cp437(c), 0);
                    cp437 += static_cast<char>(unicode_to_cp437(c));
                }
                values[fields[label]] = cp437;
            }
            // A field missing from the export would be left empty by the reset form, and where it
            // was empty in the file anyway the bytes would still agree. The count catches that.
            EXPECT_EQ(values.size(), static_cast<std::size_t>(field_count));
            const std::string rewritten = writer_file([&] {
                for (const auto& [id, value] : values) field_table[id] = ByteString(value);
            });
            // The file column holds the path as the program was given it, relative to the root, so
            // path() finds the original.
            EXPECT_EQ(rewritten, read_bytes(path(record["file"])));
            // Without this a value missing from the next record would be filled by the one before
            // it.
            record.clear();
        }
        // One record for each file in applications. Without the count, an export that gave no
        // records would pass, as the loop would compare nothing.
        EXPECT_EQ(records, 6);
    }
}

}  // namespace
