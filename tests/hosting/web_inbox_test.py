#!/usr/bin/python3
"""The web receiver behind a real nginx and fcgiwrap (web_inbox_server.py),
driven over HTTP on loopback as the page and as hostile clients would: a
table of requests, each with the status, the one plain line and what the
inbox must hold after it; fifty posts at once; a thousand from one address;
the per-source counts of the receiver itself (IPv6 by /64, behind a
balancer only from its address); a full inbox and a full file system; a
slow body; and HAProxy in HTTP mode from doc/hosting.md in front of two
receiver hosts. Its own program, apart from the browser tests of the page,
which use the same servers.

usage: web_inbox_test.py RECEIVER TEST_DATA FIGURES [--figures]

With --figures (the plain build's run) it also measures the figures of
doc/hosting.md and appends them to FIGURES.

RECEIVER is the tests' build of kyxapp-receive (it reads hosting.conf
beside itself); it needs root, as its configuration must be root's.
"""
import atexit
import concurrent.futures
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devtools"))
from devtools import check, failures  # noqa: E402
from web_inbox_server import SOURCE_DIR, WebInbox, free_port, wait_for  # noqa: E402


# Every case's page folder, under one scratch folder that the run removes
# at its end.
pages = tempfile.mkdtemp(prefix="kyx-web-pages-")
os.chmod(pages, 0o755)
atexit.register(shutil.rmtree, pages, True)


def page_root():
    return tempfile.mkdtemp(dir=pages)


def with_handle(application, handle):
    """The worked example with another handle of the same length, which
    keeps every other byte where kyxapp writes it."""
    old = b"Quasar"
    assert len(handle) == len(old) and application.count(old) == 2
    return application.replace(old, handle)


def plain_line(headers, body):
    return headers.get("content-type") == "text/plain; charset=utf-8" and body.endswith(b"\n") \
        and body.count(b"\n") == 1 and len(body) > 1


def files_below(folder):
    """Every file and folder under folder, as paths relative to it."""
    found = []
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def refusals(receiver, example):
    """Each request of the table: its status and line, and nothing stored."""
    cut = example[:-40]
    lf_only = example.replace(b"\r\n", b"\n")
    other_layout = example.replace(b"  HaNDLe : ", b"  Handle : ", 1)
    cases = [
        # name, request (keyword arguments of post), status, a header that must be there
        ("GET", dict(body=None, method="GET"), 405, ("allow", "POST")),
        ("PUT", dict(body=example, method="PUT"), 405, ("allow", "POST")),
        ("a preflight from another site",
         dict(body=None, method="OPTIONS", content_type=None, header=None,
              extra_headers={"Origin": "https://elsewhere.example", "Access-Control-Request-Method": "POST",
                             "Access-Control-Request-Headers": "kyxapp-application,content-type"}),
         405, ("allow", "POST")),
        ("one byte more than the longest application", dict(body=b"x" * 2477), 413, None),
        ("a body beyond nginx's limit", dict(body=b"x" * 100000), 413, None),
        ("text/plain", dict(body=example, content_type="text/plain"), 415, None),
        ("a form's content type", dict(body=example, content_type="application/x-www-form-urlencoded"), 415, None),
        ("multipart", dict(body=example, content_type="multipart/form-data; boundary=x"), 415, None),
        ("no content type", dict(body=example, content_type=None), 415, None),
        ("no Kyxapp-Application header", dict(body=example, header=None), 400, None),
        ("Kyxapp-Application: 0", dict(body=example, header="0"), 400, None),
        ("an empty body", dict(body=b""), 422, None),
        ("a cut file", dict(body=cut), 422, None),
        ("LF line ends", dict(body=lf_only), 422, None),
        ("another layout", dict(body=other_layout), 422, None),
        ("a NUL byte", dict(body=example.replace(b"Quasar\r\n  ReaL", b"Qu\0sar\r\n  ReaL")), 422, None),
    ]
    with WebInbox(receiver, page_root(), "max-per-source-hour 1000\n") as web:
        for number, (name, request, status, header) in enumerate(cases):
            got, headers, body = web.post(source="127.0.1.%d" % (number + 1), **request)
            check(got == status, "%s: status %d (expected %d): %r" % (name, got, status, body[:200]))
            check(plain_line(headers, body), "%s: one plain line: %r %r" % (name, headers.get("content-type"), body[:200]))
            if header:
                check(headers.get(header[0]) == header[1], "%s: %s: %s" % (name, header[0], header[1]))
            check("access-control-allow-origin" not in headers, "%s: no CORS allowance" % name)
            check(web.stored() == {}, "%s: nothing stored: %s" % (name, list(web.stored())))
        check(not os.path.exists(os.path.join(web.inbox, ".locks")) or not os.listdir(os.path.join(web.inbox, ".locks")),
              "no refusal is counted for its source")


def stores(receiver, example):
    """Exact files under the name rule's names, one new folder each."""
    handles = [
        (b"Quasar", "Quasar.app"),
        (b"Quasar", "Quasar.app"),  # the same handle again: a folder of its own
        (b".Quasr", ".Quasr.app"),
        (b"-Quasr", "-Quasr.app"),
        (b"\x1bQuasr", "_Quasr.app"),
        (b"Q/as\\r", "Q_as_r.app"),
        (b"Q:uasr", "Q_uasr.app"),
        (b"Bj\x94rk\x81", "Björkü.app"),
    ]
    with WebInbox(receiver, page_root(), "max-per-source-hour 1000\n") as web:
        for number, (handle, name) in enumerate(handles):
            before = web.stored()
            body = with_handle(example, handle)
            status, headers, answer = web.post(body, source="127.0.7.%d" % (number + 1))
            check(status == 201, "%r: 201 Created (got %d: %r)" % (handle, status, answer))
            check(headers.get("content-type") == "text/plain; charset=utf-8", "%r: text/plain" % handle)
            check(answer == (name + "\n").encode(), "%r: the answer is the stored name and LF: %r" % (handle, answer))
            after = web.stored()
            new = [folder for folder in after if folder not in before]
            check(len(new) == 1 and after[new[0]] == {name: body},
                  "%r: one new folder holding exactly %s, the posted bytes: %s" %
                  (handle, name, {f: list(after[f]) for f in new}))
            check(all(after[f] == before[f] for f in before), "%r: no earlier file changed" % handle)
        mode = os.stat(os.path.join(web.inbox, sorted(web.stored())[0])).st_mode & 0o777
        check(mode == 0o700, "a session folder is the serving account's alone (mode %o)" % mode)


def at_once(receiver, example, figures):
    """Fifty valid posts at once, from fifty addresses: fifty folders and
    fifty exact files."""
    with WebInbox(receiver, page_root(), "max-sessions 1000\n") as web:
        with concurrent.futures.ThreadPoolExecutor(50) as pool:
            answers = list(pool.map(lambda n: web.post(example, source="127.0.2.%d" % (n + 1)), range(50)))
        check([a[0] for a in answers] == [201] * 50, "fifty posts at once: all 201: %s" % [a[0] for a in answers])
        stored = web.stored()
        check(len(stored) == 50 and all(files == {"Quasar.app": example} for files in stored.values()),
              "fifty folders, each with the exact file (%d folders)" % len(stored))


def one_address(receiver, example):
    """A thousand posts from one address are held by nginx's limits, and the
    receiver's own count holds behind them; the inbox stays bounded."""
    with WebInbox(receiver, page_root(), "max-waiting 20\n") as web:
        with concurrent.futures.ThreadPoolExecutor(20) as pool:
            statuses = list(pool.map(lambda n: web.post(example, source="127.0.3.1")[0], range(1000)))
        stored = len(web.stored())
        check(set(statuses) <= {201, 429}, "a thousand posts: each stored or 429: %s" % sorted(set(statuses)))
        check(statuses.count(201) == stored and 1 <= stored <= 6,
              "a thousand posts from one address: %d stored (nginx lets a burst of 5 and 6 a minute through)" % stored)
        status, headers, body = web.post(example, source="127.0.3.1")
        check(status == 429 and headers.get("retry-after", "").isdigit() and plain_line(headers, body),
              "over nginx's limit: 429, Retry-After, one line: %d %s %r" % (status, headers.get("retry-after"), body))
        status, _, _ = web.post(example, source="127.0.3.2")
        check(status == 201, "another address still gets in: %d" % status)


def receiver_counts(receiver, example):
    """The receiver's own count per source, by the address the balancer
    passes on and only from the balancer: an hour's limit of 3, IPv6 by /64."""
    settings = "max-per-source-hour 3\nmax-per-source-day 4\n"
    with WebInbox(receiver, page_root(), settings, remote_from="127.0.0.1") as web:
        def post_as(client, source="127.0.0.1"):
            return web.post(example, source=source, extra_headers={"X-Forwarded-For": client})

        results = [post_as(a)[0] for a in ("2001:db8::1", "2001:db8::2", "2001:db8::ffff:1")]
        check(results == [201, 201, 201], "three from one /64, by three addresses: stored: %s" % results)
        status, headers, body = post_as("2001:db8::3")
        retry = int(headers.get("retry-after", "0"))
        check(status == 429 and 3000 < retry <= 3600 and plain_line(headers, body),
              "a fourth from the same /64 within the hour: 429, Retry-After about an hour: %d %d %r" %
              (status, retry, body))
        check(post_as("2001:db8:0:1::1")[0] == 201, "the next /64 is another source")
        check(post_as("198.51.100.1")[0] == 201, "an IPv4 source of its own")
        # A client that is not the balancer cannot choose its address.
        forged = [post_as("198.51.100.77", source="127.0.4.%d" % n)[0] for n in (1, 2, 3, 4)]
        check(forged == [201, 201, 201, 201], "X-Forwarded-For from another than the balancer is not believed: %s"
              % forged)
        records = sorted(os.listdir(os.path.join(web.inbox, ".locks")))
        check("198.51.100.77.left" not in records and "127.0.4.1.left" in records,
              "the records name the real sources: %s" % records)
        check(len(web.stored()) == 9, "nine stored: %d" % len(web.stored()))


def full_inbox(receiver, example):
    """An inbox at max-waiting, at max-sessions, and on a full file system:
    503 with Retry-After, and nothing half-written."""
    with WebInbox(receiver, page_root(), "max-waiting 2\n") as web:
        check([web.post(example, source="127.0.5.%d" % n)[0] for n in (1, 2)] == [201, 201], "two stored")
        status, headers, body = web.post(example, source="127.0.5.3")
        check(status == 503 and headers.get("retry-after", "").isdigit() and plain_line(headers, body),
              "at max-waiting: 503 with Retry-After: %d %r" % (status, body))
        check(len(web.stored()) == 2, "at max-waiting: nothing more stored")
    with WebInbox(receiver, page_root(), "max-sessions 2\n") as web:
        os.makedirs(web.inbox, mode=0o700, exist_ok=True)
        for name in ("20270101-000000.000000000-aaaaaa", "20270101-000000.000000001-bbbbbb"):
            os.mkdir(os.path.join(web.inbox, name), 0o700)
        status, _, body = web.post(example, source="127.0.5.4")
        check(status == 503, "at max-sessions: 503 (%d %r)" % (status, body))
        check(files_below(web.inbox) == ["20270101-000000.000000000-aaaaaa", "20270101-000000.000000001-bbbbbb"],
              "at max-sessions: nothing added: %s" % files_below(web.inbox))
    # A tmpfs with no room for the file: the folder is made, the write fails.
    mount_point = tempfile.mkdtemp(prefix="kyx-web-full-")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=700", "tmpfs", mount_point]).returncode != 0:
        check(False, "a tmpfs could not be mounted for the full file system's case")
        return
    try:
        inbox = os.path.join(mount_point, "inbox")
        os.mkdir(inbox, 0o700)
        try:
            with open(os.path.join(mount_point, "filler"), "wb", buffering=0) as filler:
                while True:
                    filler.write(b"\0" * 4096)
        except OSError:
            pass
        scratch = tempfile.mkdtemp(prefix="kyx-web-inbox-")
        with WebInbox(receiver, page_root(), scratch=scratch) as web:
            web.inbox = inbox
            with open(os.path.join(web.scratch, "receiver", "hosting.conf"), "w") as conf:
                conf.write("inbox %s\n" % inbox)
            status, headers, body = web.post(example, source="127.0.5.5")
            check(status == 503 and headers.get("retry-after", "").isdigit() and plain_line(headers, body),
                  "a full file system: 503 with Retry-After: %d %r" % (status, body))
            check(files_below(inbox) == [], "a full file system: nothing half-written: %s" % files_below(inbox))
        shutil.rmtree(scratch, ignore_errors=True)
    finally:
        subprocess.run(["umount", mount_point])
        os.rmdir(mount_point)


def slow_body(receiver, example):
    """A body that stops coming is timed out by nginx: the receiver never
    runs, and nothing is stored."""
    with WebInbox(receiver, page_root(), body_timeout=2) as web:
        client = socket.create_connection(("127.0.0.1", web.port))
        client.sendall(b"POST /apply HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
                       b"Kyxapp-Application: 1\r\nContent-Length: %d\r\n\r\n" % len(example) + example[:100])
        client.settimeout(10)
        started = time.monotonic()
        answer = b""
        try:
            while True:
                piece = client.recv(4096)
                if not piece:
                    break
                answer += piece
        except OSError:
            pass
        waited = time.monotonic() - started
        client.close()
        check(1.5 < waited < 8, "a slow body: the connection ends after nginx's body timeout (%.1f s): %r" %
              (waited, answer[:60]))
        check(web.stored() == {}, "a slow body: nothing stored")


def log_lines(receiver, example):
    """One line a request in the system log, the source, the status and the
    stored name, nothing else of the applicant's: the receiver run as
    fcgiwrap runs it, in a mount namespace whose /dev/log is the test's."""
    scratch = tempfile.mkdtemp(prefix="kyx-web-log-")
    os.chmod(scratch, 0o755)
    shutil.copy(receiver, os.path.join(scratch, "kyxapp-receive"))
    with open(os.path.join(scratch, "hosting.conf"), "w") as conf:
        conf.write("inbox %s/inbox\n" % scratch)
    devices = os.path.join(scratch, "dev")
    os.mkdir(devices)
    log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    log.bind(os.path.join(devices, "log"))
    log.settimeout(5)
    try:
        for body, address, status, name in ((example, "192.0.2.44", 201, "Quasar.app"),
                                            (example[:-9], "2001:db8::44", 422, "-")):
            environment = {"REQUEST_METHOD": "POST", "CONTENT_TYPE": "application/octet-stream",
                           "HTTP_KYXAPP_APPLICATION": "1", "REMOTE_ADDR": address}
            run = subprocess.run(["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                  'mount --bind "$0" /dev && exec "$1"', devices,
                                  os.path.join(scratch, "kyxapp-receive")],
                                 input=body, env=environment, capture_output=True)
            check(run.returncode == 0, "logged run: %r" % run.stderr)
            try:
                line = log.recv(4096).decode(errors="replace")
            except OSError:
                line = ""
            check(re.search(r"kyxapp-receive\[\d+\]: %s %d %s$" % (re.escape(address), status, re.escape(name)), line),
                  "the log line is the source, the status and the stored name, nothing more: %r" % line)
    finally:
        log.close()
        shutil.rmtree(scratch, ignore_errors=True)


def haproxy(receiver, example):
    """doc/hosting.md's HAProxy configuration in HTTP mode, checked with
    haproxy -c and run on loopback before two receiver hosts, whose count
    per source sees the client's address."""
    with open(os.path.join(SOURCE_DIR, "doc", "hosting.md")) as doc:
        text = doc.read()
    found = re.search(r"\n    # /etc/haproxy/haproxy\.cfg: the web page's posts.*?\n(?:(?:    .*)?\n)+", text)
    if not check(found is not None, "doc/hosting.md has the HAProxy configuration for the receivers"):
        return
    config = "\n".join(line[4:] for line in found.group(0).splitlines())
    page = page_root()
    settings = "max-per-source-hour 1\n"
    with WebInbox(receiver, page, settings, remote_from="127.0.0.1") as first, \
            WebInbox(receiver, page, settings, remote_from="127.0.0.1") as second:
        port = free_port()
        config, binds = re.subn(r"bind 203\.0\.113\.10:80", "bind 127.0.0.1:%d" % port, config)
        config, servers = re.subn(r"server kyx(\d) 192\.0\.2\.1\d:80",
                                  lambda m: "server kyx%s 127.0.0.1:%d" % (m.group(1),
                                                                             (first, second)[int(m.group(1)) - 1].port),
                                  config)
        check(binds == 1 and servers == 2, "the doc's HAProxy block has its bind and two servers")
        scratch = tempfile.mkdtemp(prefix="kyx-haproxy-")
        path = os.path.join(scratch, "haproxy.cfg")
        with open(path, "w") as out:
            out.write("global\n    pidfile %s/haproxy.pid\n\n" % scratch + config + "\n")
        checked = subprocess.run(["haproxy", "-c", "-f", path], capture_output=True, text=True)
        check(checked.returncode == 0, "haproxy -c accepts the doc's configuration: %s" % checked.stderr.strip())
        balancer = subprocess.Popen(["haproxy", "-db", "-f", path], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        try:
            def listening():
                try:
                    socket.create_connection(("127.0.0.1", port), 1).close()
                    return True
                except OSError:
                    return balancer.poll() is not None
            check(wait_for(listening) and balancer.poll() is None, "HAProxy runs on loopback")
            statuses = []
            for source in ("127.0.6.1", "127.0.6.2", "127.0.6.1", "127.0.6.2"):
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
                connection.request("POST", "/apply", body=example,
                                   headers={"Content-Type": "application/octet-stream", "Kyxapp-Application": "1",
                                            "X-Forwarded-For": "203.0.113.99"})
                statuses.append(connection.getresponse().status)
                connection.close()
            records = sorted(os.listdir(os.path.join(first.inbox, ".locks")) +
                             os.listdir(os.path.join(second.inbox, ".locks")))
            check(statuses == [201, 201, 429, 429],
                  "through HAProxy, two clients stored once each, by their own addresses: %s" % statuses)
            check(len(first.stored()) == 1 and len(second.stored()) == 1,
                  "one on each host (%d, %d)" % (len(first.stored()), len(second.stored())))
            check("203.0.113.99.left" not in records and "127.0.6.1.left" in records,
                  "the hosts count the client's own address, not one it claims: %s" % records)
        finally:
            balancer.terminate()
            balancer.wait(10)
            shutil.rmtree(scratch, ignore_errors=True)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def report(figures, line):
    print("figure: " + line, flush=True)
    with open(figures, "a") as out:
        out.write(line + "\n")


def measure(receiver, example, figures):
    """Figures, printed and not asserted: posts stored a second and the
    99th percentile of the answer time at 1, 10 and 50 at once, into an
    inbox with the shipped limits that is empty, and that holds 1,000
    applications (where the count of the inbox reads every folder);
    and the receiver's own processor time and memory for one post."""
    settings = "max-sessions 1000\nmax-waiting 10000\nmin-free 1G\n"
    addresses = iter("127.%d.%d.%d" % (10 + n // 65025, n // 255 % 255, n % 255 + 1) for n in range(10 ** 6))
    for waiting in (0, 1000):
        with WebInbox(receiver, page_root(), settings, fcgi_children=16) as web:
            os.makedirs(web.inbox, mode=0o700, exist_ok=True)
            for n in range(waiting):
                folder = os.path.join(web.inbox, "20260101-000000.%09d-filled" % n)
                os.mkdir(folder, 0o700)
                with open(os.path.join(folder, "Quasar.app"), "wb") as f:
                    f.write(example)
            for at_once_count, posts in ((1, 100), (10, 300), (50, 500)):
                sources = [next(addresses) for _ in range(posts)]

                def timed(source):
                    started = time.monotonic()
                    status = web.post(example, source=source)[0]
                    return status, time.monotonic() - started

                started = time.monotonic()
                with concurrent.futures.ThreadPoolExecutor(at_once_count) as pool:
                    results = list(pool.map(timed, sources))
                elapsed = time.monotonic() - started
                stored = sum(1 for status, _ in results if status == 201)
                times = [t for _, t in results]
                check(stored == posts, "figures, %d at once: every post stored (%d of %d: %s)" %
                      (at_once_count, stored, posts, sorted(set(status for status, _ in results))))
                report(figures, "web inbox holding %d applications, %d at once: %.0f posts stored a second, "
                       "answer time median %.1f ms, 99th percentile %.1f ms" %
                       (waiting, at_once_count, stored / elapsed, 1000 * percentile(times, 0.5),
                        1000 * percentile(times, 0.99)))
    # The receiver alone, as fcgiwrap runs it, a hundred times.
    import resource
    scratch = tempfile.mkdtemp(prefix="kyx-web-receiver-")
    os.chmod(scratch, 0o755)
    shutil.copy(receiver, os.path.join(scratch, "kyxapp-receive"))
    with open(os.path.join(scratch, "hosting.conf"), "w") as conf:
        conf.write("inbox %s/inbox\n%s" % (scratch, settings))
    environment = {"REQUEST_METHOD": "POST", "CONTENT_TYPE": "application/octet-stream",
                   "HTTP_KYXAPP_APPLICATION": "1", "CONTENT_LENGTH": str(len(example))}
    # Processor time from the children's usage; the peak memory from GNU
    # time's child, since a child of this Python starts from its memory.
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    runs, peaks = 100, []
    for n in range(runs):
        environment["REMOTE_ADDR"] = "198.51.%d.%d" % (n // 200, n % 200 + 1)
        run = subprocess.run(["/usr/bin/time", "-f", "peak %M", os.path.join(scratch, "kyxapp-receive")],
                             input=example, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             check=True)
        peaks.append(int(run.stderr.decode().split("peak ")[-1]))
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) / runs
    report(figures, "web inbox: the receiver's processor time %.2f ms a post (GNU time's own included), "
           "its peak memory (RSS) %.1f MiB" % (1000 * cpu, max(peaks) / 1024))
    shutil.rmtree(scratch, ignore_errors=True)


def main():
    receiver, test_data, figures = sys.argv[1:4]
    with_figures = "--figures" in sys.argv[4:]
    if os.geteuid() != 0:
        print("skipped: the receiver's configuration must be root's; run as root")
        return 0
    with open(os.path.join(test_data, "worked_example.app"), "rb") as f:
        example = f.read()
    for part in (refusals, stores, receiver_counts, full_inbox, slow_body, log_lines, haproxy, one_address):
        print("--", part.__doc__.splitlines()[0], flush=True)
        part(receiver, example)
    print("-- fifty at once", flush=True)
    at_once(receiver, example, figures)
    if with_figures:
        print("--", measure.__doc__.splitlines()[0], flush=True)
        measure(receiver, example, figures)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
