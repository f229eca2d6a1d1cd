"""A real nginx and fcgiwrap serving the web page and its inbox on loopback,
for the tests of the web receiver and of the page that posts to it. Its own
module, as the hosting tests and the page's browser tests (tests/web) both
start the same servers from the same shipped site file.

    from web_inbox_server import WebInbox
    with WebInbox(receiver, page_root, settings="max-waiting 10\\n") as web:
        web.url                   # "http://127.0.0.1:PORT", the page at /
        web.apply_url             # web.url + "/apply", the receiver
        web.inbox                 # the inbox folder the receiver stores into
        status, headers, body = web.post(data)   # a post as the page sends it
        web.stop_front(); web.start_front()      # nginx alone, same port
        web.stored()              # {session folder: {file name: bytes}}

WebInbox(receiver, page_root, settings="", scratch=None, site=None,
fcgi_children=8, remote_from=None, body_timeout=None):
  - receiver: the tests' build of kyxapp-receive (build/tests/hosting/
    hosting_kyxapp_receive), which reads hosting.conf beside itself; it is
    copied into the scratch folder with that file, as the file must be
    root's alone (so the servers need root, as the hosting tests run).
  - page_root: the folder nginx serves at / (index.html in it).
  - settings: more lines for hosting.conf after "inbox INBOX".
  - scratch: the folder for everything (made with mkdtemp under /tmp when
    None, and removed by stop()); site: the site file (hosting/
    nginx_site.kyxapp of this tree when None); remote_from: an address
    nginx takes the client's address from X-Forwarded-For for (the
    balancer's, set_real_ip_from), None for none; body_timeout: nginx's
    client_body_timeout in seconds instead of the site file's.
  - start() (also on entering a with block) starts fcgiwrap on a socket in
    scratch and nginx from the site file adapted to the test: a free
    loopback port, the page root, the socket, the copied receiver; pid,
    logs and temporary files all in scratch. stop() stops both by their
    process ids. nginx's error log: web.error_log.
"""

import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SOURCE_DIR = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
SHIPPED_SITE = os.path.join(SOURCE_DIR, "hosting", "nginx_site.kyxapp")
NGINX = "/usr/sbin/nginx"
FCGIWRAP = "/usr/sbin/fcgiwrap"


def free_port():
    """A loopback port that no one listens on at the moment."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def adapted_site(text, port, page_root, fcgi_socket, receiver, body_timeout=None):
    """The shipped site file with the test's port, page, socket and
    receiver; each line it changes must be there, so that the file and
    this module cannot drift apart unseen."""
    replacements = [
        (r"^(\s*)listen 80;$", r"\g<1>listen 127.0.0.1:%d;" % port),
        (r"^\s*listen \[::\]:80;\n", ""),
        (r"^(\s*)root /var/www/kyxapp;$", r"\g<1>root %s;" % page_root),
        (r"^(\s*)fastcgi_pass unix:/run/kyx-receive\.sock;$", r"\g<1>fastcgi_pass unix:%s;" % fcgi_socket),
        (r"^(\s*fastcgi_param SCRIPT_FILENAME) /usr/bin/kyxapp-receive;$", r"\g<1> %s;" % receiver),
    ]
    if body_timeout is not None:
        replacements.append((r"^(\s*)client_body_timeout \d+s;$", r"\g<1>client_body_timeout %ds;" % body_timeout))
    for pattern, replacement in replacements:
        text, count = re.subn(pattern, replacement, text, flags=re.M)
        if count != 1:
            raise RuntimeError("the site file has no line %r" % pattern)
    return text


def stop_process(process, terminate):
    """Ends a server started in a session of its own: terminate() asks it,
    and its whole group is killed if it has not ended within 10 s."""
    try:
        terminate()
    except ProcessLookupError:
        pass
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class WebInbox:
    def __init__(self, receiver, page_root, settings="", scratch=None, site=None, fcgi_children=8,
                 remote_from=None, body_timeout=None):
        if os.geteuid() != 0:
            raise PermissionError("the receiver's configuration must be root's: run as root")
        self.own_scratch = scratch is None
        self.scratch = scratch or tempfile.mkdtemp(prefix="kyx-web-inbox-")
        os.chmod(self.scratch, 0o755)
        self.page_root = os.path.realpath(page_root)
        self.inbox = os.path.join(self.scratch, "inbox")
        self.port = free_port()
        self.url = "http://127.0.0.1:%d" % self.port
        self.apply_url = self.url + "/apply"
        self.error_log = os.path.join(self.scratch, "nginx-error.log")
        self.fcgi_socket = os.path.join(self.scratch, "fcgiwrap.sock")
        self.fcgi_children = fcgi_children
        self.nginx = None
        self.fcgiwrap = None

        folder = os.path.join(self.scratch, "receiver")
        os.makedirs(folder, mode=0o755, exist_ok=True)
        self.receiver = os.path.join(folder, "kyxapp-receive")
        shutil.copy(receiver, self.receiver)
        os.chmod(self.receiver, 0o755)
        with open(os.path.join(folder, "hosting.conf"), "w") as conf:
            conf.write("inbox %s\n%s" % (self.inbox, settings))
        os.chmod(os.path.join(folder, "hosting.conf"), 0o644)

        with open(site or SHIPPED_SITE) as shipped:
            site_text = adapted_site(shipped.read(), self.port, self.page_root, self.fcgi_socket, self.receiver,
                                     body_timeout)
        if remote_from:
            site_text = site_text.replace("server {\n", "server {\n    set_real_ip_from %s;\n"
                                          "    real_ip_header X-Forwarded-For;\n" % remote_from, 1)
        with open(os.path.join(self.scratch, "site.conf"), "w") as out:
            out.write(site_text)
        # The site file's relative includes, as from /etc/nginx.
        shutil.copy("/etc/nginx/fastcgi_params", self.scratch)
        temp = os.path.join(self.scratch, "nginx-temp")
        os.makedirs(temp, exist_ok=True)
        paths = "\n".join("    %s_temp_path %s/%s;" % (kind, temp, kind)
                          for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(self.scratch, "nginx.conf"), "w") as out:
            out.write("""user root;
worker_processes 1;
pid %(scratch)s/nginx.pid;
error_log %(error_log)s info;
events { worker_connections 1024; }
http {
    access_log %(scratch)s/nginx-access.log;
%(paths)s
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    include %(scratch)s/site.conf;
}
""" % {"scratch": self.scratch, "error_log": self.error_log, "paths": paths})

    def check_configuration(self):
        """nginx -t on the adapted configuration: (status, what it said)."""
        run = subprocess.run([NGINX, "-t", "-q", "-p", self.scratch, "-e", self.error_log,
                              "-c", os.path.join(self.scratch, "nginx.conf")], capture_output=True, text=True)
        return run.returncode, run.stderr

    def start(self):
        self.start_fcgiwrap()
        self.start_front()
        return self

    def start_fcgiwrap(self):
        # In a session of its own, so that its children stop with it, by
        # its process group's id (its own pid).
        self.fcgiwrap = subprocess.Popen([FCGIWRAP, "-c", str(self.fcgi_children), "-s", "unix:" + self.fcgi_socket],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=open(os.path.join(self.scratch, "fcgiwrap.log"), "ab"),
                                         start_new_session=True)
        if not wait_for(lambda: os.path.exists(self.fcgi_socket)):
            raise RuntimeError("fcgiwrap did not start")

    def start_front(self):
        """nginx, in the foreground of its own process, on the same port."""
        self.nginx = subprocess.Popen([NGINX, "-g", "daemon off;", "-p", self.scratch, "-e", self.error_log,
                                       "-c", os.path.join(self.scratch, "nginx.conf")],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, start_new_session=True)

        def listening():
            if self.nginx.poll() is not None:
                raise RuntimeError("nginx ended: %s" % self.nginx.stderr.read().decode(errors="replace"))
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        if not wait_for(listening):
            raise RuntimeError("nginx does not listen on %d" % self.port)

    def stop_front(self):
        """nginx stopped (its master and workers, by the master's pid)."""
        if self.nginx is not None and self.nginx.poll() is None:
            stop_process(self.nginx, lambda: self.nginx.send_signal(signal.SIGTERM))
        self.nginx = None

    def stop(self):
        self.stop_front()
        if self.fcgiwrap is not None:
            stop_process(self.fcgiwrap, lambda: os.killpg(self.fcgiwrap.pid, signal.SIGTERM))
            self.fcgiwrap = None
        if self.own_scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()

    def post(self, body, content_type="application/octet-stream", header="1", method="POST", path="/apply",
             extra_headers=None, timeout=30, source="127.0.0.1"):
        """One request as the page sends it (change any part to make it
        another), from the loopback address source (any of 127.0.0.0/8, so
        that a test can post as many clients): (status, {header name in
        lower case: value}, body bytes)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout,
                                                source_address=(source, 0))
        headers = {}
        if content_type is not None:
            headers["Content-Type"] = content_type
        if header is not None:
            headers["Kyxapp-Application"] = header
        headers.update(extra_headers or {})
        try:
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def stored(self):
        """The inbox's session folders and their files, {folder: {name: bytes}},
        the slots' and records' folder left out."""
        found = {}
        if not os.path.isdir(self.inbox):
            return found
        for folder in sorted(os.listdir(self.inbox)):
            if folder == ".locks":
                continue
            path = os.path.join(self.inbox, folder)
            found[folder] = {}
            if os.path.isdir(path):
                for name in os.listdir(path):
                    with open(os.path.join(path, name), "rb") as f:
                        found[folder][name] = f.read()
        return found
