// kyxapp-receive: the web receiver, a CGI program that nginx runs through
// fcgiwrap for the group's address (the shipped site file's /apply). The
// page posts the application file it wrote, exactly its bytes, as
// application/octet-stream with the header Kyxapp-Application: 1; the
// receiver stores it in the inbox of the host's configuration
// (/etc/kyxapp/hosting.conf, read as kyxapp-shell reads it) by the same
// admission rule as the launcher, and answers 201 with the stored name and
// one LF, or a refusal's status with one plain line (web_receiver.h).
//
// One line per request goes to the system log: the source, the status and
// the stored name, nothing else of the applicant's.
//
// Exit status: 0 when an answer was written (whatever its status), 1 when
// not even that could be done.
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inbox_admission.h"
#include "session_launch.h"
#include "web_receiver.h"

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The request from the CGI environment and standard input. The body is read
// to its end but kept only up to one byte more than any application has;
// a CONTENT_LENGTH above that is refused unread.
hosting::WebRequest read_request() {
    hosting::WebRequest request;
    request.method = variable("REQUEST_METHOD");
    request.content_type = variable("CONTENT_TYPE");
    request.header_present = std::getenv("HTTP_KYXAPP_APPLICATION") != nullptr;
    request.application_header = variable("HTTP_KYXAPP_APPLICATION");
    request.remote_address = variable("REMOTE_ADDR");
    const std::size_t limit = hosting::longest_body();
    const std::string length_text = variable("CONTENT_LENGTH");
    if (!length_text.empty()) {
        errno = 0;
        char* end = nullptr;
        const unsigned long long length = std::strtoull(length_text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || length > limit) {
            request.body_too_long = true;
            return request;
        }
    }
    if (request.method != "POST") return request;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (request.body.size() + static_cast<std::size_t>(n) > limit) {
            request.body_too_long = true;
            break;
        }
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
}

void write_answer(const hosting::WebAnswer& answer) {
    std::string text = "Status: " + std::to_string(answer.status) + " " + hosting::reason_phrase(answer.status) +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n";
    if (answer.status == 405) text += "Allow: POST\r\n";
    if (answer.retry_after > 0) text += "Retry-After: " + std::to_string(answer.retry_after) + "\r\n";
    text += "\r\n" + answer.line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::exit(1);
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);  // a client gone is seen as a failed write
    ::umask(077);                // the folders and files belong to the serving account alone
    ::openlog("kyxapp-receive", LOG_PID, LOG_DAEMON);
    const hosting::WebRequest request = read_request();
    const std::string source = hosting::printable(request.remote_address.empty() ? "-" : request.remote_address);

    hosting::HostingConfiguration configuration;
    const std::string path = hosting::configuration_path();
    hosting::WebAnswer answer;
    if (const std::string fault = hosting::read_hosting_configuration(path, configuration); !fault.empty()) {
        ::syslog(LOG_ERR, "%s", fault.c_str());
        answer.status = 500;
        answer.line = "the group's inbox is not available at the moment, please try again later.";
    } else {
        hosting::InboxLimits limits;
        for (const auto& [setting, value] : configuration.limits) {
            unsigned long long number = 0;
            hosting::parse_limit(*setting, value, number);
            hosting::set_inbox_limit(limits, setting->name, number);
        }
        answer = hosting::receive_application(request, configuration.inbox, limits);
    }
    if (!answer.fault.empty()) ::syslog(LOG_ERR, "%s", answer.fault.c_str());
    ::syslog(answer.status >= 500 ? LOG_WARNING : LOG_INFO, "%s %d %s", source.c_str(), answer.status,
             answer.stored_name.empty() ? "-" : hosting::printable(answer.stored_name).c_str());
    write_answer(answer);
    return 0;
}
