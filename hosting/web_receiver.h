#pragma once
// The web receiver's rule: one HTTP request, as CGI hands it over (the
// method, the headers that matter, the source address and the body), turned
// into an answer (a status, one line) and, when the body is an application
// file exactly as kyxapp writes it, that file stored in a new session
// folder of the inbox by the launcher's admission rule (inbox_admission.h).
// Apart from the program kyxapp-receive, which reads the request from its
// environment and standard input and writes the answer, so that the fuzzer
// and the tests drive the rule itself.
#include <string>

#include "inbox_admission.h"

namespace hosting {

struct WebRequest {
    std::string method;              // REQUEST_METHOD
    std::string content_type;        // CONTENT_TYPE
    std::string application_header;  // HTTP_KYXAPP_APPLICATION
    bool header_present = false;
    std::string remote_address;  // REMOTE_ADDR
    std::string body;            // at most longest_body() + 1 bytes
    bool body_too_long = false;  // longer than longest_body(), by CONTENT_LENGTH or as read
};

// The most bytes a body may have: the longest possible application file.
std::size_t longest_body();

struct WebAnswer {
    int status = 500;
    std::string line;           // the answer's body without its LF: the stored name, or why not
    long long retry_after = 0;  // seconds, for 429 and 503; 0 for none
    std::string stored_name;    // the name stored in the inbox, "" when nothing was
    std::string fault;          // for the system log: what failed on the host's side
};

// Takes the request into the inbox under the limits. Every refusal leaves
// the inbox as it was.
WebAnswer receive_application(const WebRequest& request, const std::string& inbox, const InboxLimits& limits);

// The status line's reason phrase: "Created", "Too Many Requests".
const char* reason_phrase(int status);

}  // namespace hosting
