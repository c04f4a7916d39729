#!/usr/bin/python3
"""End-to-end runs: the demo receiver, and real Subversion and git repositories whose hooks
report commits through the marrowby executable, all without a display.

Usage: e2e_test.py [--marrowby PATH] [unittest arguments, e.g. SvnHook]
"""

import glob
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECEIVER = os.path.join(SOURCE, "examples", "receiver", "receiver.py")
HOOKS = os.path.join(SOURCE, "examples", "hooks")
SPOOL_TOOL = os.path.join(HOOKS, "marrowby-spool")
MAKE_TEST_PKI = os.path.join(SOURCE, "tests", "support", "make-test-pki")
PYTHON = "/usr/bin/python3"
MARROWBY = None
WAIT = 60  # seconds any one command may take before the test gives up on it


def clean_env(home, **extra):
    """The environment of a server process: no display, nothing of the caller's."""
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "LC_ALL": "C.UTF-8"}
    env.update(extra)
    return env


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=WAIT, check=True, **kwargs)


def cp1251(text):
    return text.encode("cp1251").decode("latin-1")


class Receiver:
    """The demo web application on a free port of 127.0.0.1."""

    def __init__(self, folder):
        self.folder = folder
        self.store = os.path.join(folder, "received.jsonl")
        self.log = open(os.path.join(folder, "receiver.log"), "ab")
        self.port = 0
        self.start()
        self.url = "http://127.0.0.1:%d/commits" % self.port

    def start(self):
        """Starts the receiver; after a stop, again on the same port and store."""
        port_file = os.path.join(self.folder, "receiver.port")
        if os.path.exists(port_file):
            os.remove(port_file)
        self.process = subprocess.Popen(
            [PYTHON, RECEIVER, "--store", self.store, "--port", str(self.port),
             "--port-file", port_file],
            stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(200):
            if os.path.exists(port_file) or self.process.poll() is not None:
                break
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def records(self):
        if not os.path.exists(self.store):
            return []
        with open(self.store, encoding="ascii") as f:
            return [json.loads(line) for line in f]

    def revisions(self):
        return [r["parts"][0][1] for r in self.records()]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)  # in case a test left it stopped
            self.process.terminate()
            self.process.wait(timeout=WAIT)

    def close(self):
        self.stop()
        self.log.close()


class StatusServer:
    """A web application answering every post with one status, on a free port of 127.0.0.1."""

    def __init__(self, status):
        counter = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                counter.posts += 1
                self.send_response(status)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.posts = 0
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/commits" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="marrowby-e2e-")
        self.receiver = Receiver(self.tmp)

    def tearDown(self):
        self.receiver.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def require_marrowby(self):
        if not MARROWBY:
            self.skipTest("no marrowby executable given")

    def install_hook(self, repository, example, hook_name, basic_repos_path):
        """The per-repository habit: the hook, and beside it a copy of the executable with
        its own marrowby.ini, in the repository's hooks folder."""
        folder = os.path.join(repository, "hooks", "marrowby")
        os.makedirs(folder)
        shutil.copy(MARROWBY, os.path.join(folder, "marrowby"))
        shutil.copy(SPOOL_TOOL, os.path.join(folder, "marrowby-spool"))
        self.settings(folder, self.receiver.url, basic_repos_path)
        hook = os.path.join(repository, "hooks", hook_name)
        shutil.copy(os.path.join(HOOKS, example), hook)
        os.chmod(hook, 0o755)
        return folder

    def settings(self, folder, url, basic_repos_path="/"):
        with open(os.path.join(folder, "marrowby.ini"), "w") as f:
            f.write("[Settings]\nMARROWBYURL=%s\nLOGFILE=%s\nBASIC_REPOS_PATH=%s\n" %
                    (url, os.path.join(folder, "commit.log"), basic_repos_path))

    def svn_with_hook(self):
        """A Subversion repository svn/project whose post-commit hook reports through marrowby,
        and a working copy "work" of it with readme.txt added: the environment, the svn command,
        the working copy and the hook's marrowby folder."""
        env = clean_env(self.tmp)
        parent = os.path.join(self.tmp, "svn")
        repository = os.path.join(parent, "project")
        os.makedirs(parent)
        run(["svnadmin", "create", repository], env=env)
        folder = self.install_hook(repository, "svn-post-commit", "post-commit", parent + "/")
        svn = ["svn", "--non-interactive", "--config-dir", os.path.join(self.tmp, "svn-config")]
        work = os.path.join(self.tmp, "work")
        run(svn + ["checkout", "file://" + repository, work], env=env)
        with open(os.path.join(work, "readme.txt"), "w") as f:
            f.write("hello\n")
        run(svn + ["add", os.path.join(work, "readme.txt")], env=env)
        return env, svn, work, folder

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)
        return path


class ReceiverPeer(Case):
    """The receiver parses real multipart bodies and survives bad ones."""

    BOUNDARY = b"--------121726143015123"

    def form(self, fields):
        body = b"".join(b"--" + self.BOUNDARY + b"\r\nContent-Disposition: form-data; name=\"" +
                        name + b"\"\r\n\r\n" + value + b"\r\n" for name, value in fields)
        return body + b"\r\n--" + self.BOUNDARY + b"--\r\n"

    def post(self, head_lines, body):
        head = b"POST /commits HTTP/1.0\r\n" + b"".join(line + b"\r\n" for line in head_lines)
        with socket.create_connection(("127.0.0.1", self.receiver.port), timeout=WAIT) as s:
            s.sendall(head + b"\r\n" + body)
            # Done sending: a body shorter than its Content-Length ends here.
            s.shutdown(socket.SHUT_WR)
            reply = b""
            while chunk := s.recv(65536):
                reply += chunk
        head, _, body = reply.partition(b"\r\n\r\n")
        return head.split(b"\r\n"), body

    def multipart_head(self, body):
        return [b"Content-Type: multipart/form-data; boundary=" + self.BOUNDARY,
                b"Content-Length: %d" % len(body)]

    def test_commit_is_stored_and_confirmed(self):
        fields = [(b"Revision", b"42"), (b"Repository", b"project"),
                  (b"Author", "Алиса".encode("cp1251")),
                  (b"Comment", b"100% \"done\"<br>\x80\xff<br><br>")]
        body = self.form(fields)
        head, reply = self.post(self.multipart_head(body), body)
        self.assertEqual(head[0], b"HTTP/1.0 200 OK")
        self.assertEqual(reply, b"Received revision 42 by " + "Алиса".encode("cp1251") + b"\r\n")
        self.assertIn(b"Content-Length: %d" % len(reply), head)
        cookie = [line for line in head if line.startswith(b"Set-Cookie: MARROWBYSESSION=")]
        self.assertEqual(len(cookie), 1)

        # The same client again: it keeps its session, so no new cookie.
        session = cookie[0].split(b"=", 1)[1].split(b";")[0]
        head, _ = self.post(self.multipart_head(body) + [b"Cookie: MARROWBYSESSION=" + session], body)
        self.assertFalse([line for line in head if line.startswith(b"Set-Cookie")])

        first, second = self.receiver.records()
        # The closing delimiter's extra CR LF stays with the last field, as every multipart
        # parser sees it.
        expected = [[n.decode(), v.decode("latin-1")] for n, v in fields]
        expected[3][1] += "\r\n"
        self.assertEqual(first["parts"], expected)
        self.assertEqual(first["text"]["Author"], "Алиса")
        self.assertIsNone(first["cookie_sent"])
        self.assertEqual(second["cookie_sent"], session.decode())

    def test_bad_requests_are_refused_with_a_reason(self):
        good = self.form([(b"Revision", b"1"), (b"Repository", b"r"), (b"Author", b"a"),
                          (b"Comment", b"c")])
        no_author = self.form([(b"Revision", b"1"), (b"Repository", b"r"), (b"Comment", b"c")])
        rows = [
            ("form-urlencoded", [b"Content-Type: application/x-www-form-urlencoded",
                                 b"Content-Length: 3"], b"a=b",
             b"400", b"Content-Type is not multipart/form-data"),
            ("field missing", self.multipart_head(no_author), no_author,
             b"400", b'Field "Author" is missing'),
            ("no parts", self.multipart_head(b"garbage"), b"garbage",
             b"400", b"Body holds no multipart parts"),
            ("no length", self.multipart_head(good)[:1], good,
             b"411", b"Content-Length is missing"),
            ("bad length", self.multipart_head(good)[:1] + [b"Content-Length: x"], good,
             b"400", b"Content-Length is not a number"),
            ("short body", self.multipart_head(good), good[:-10],
             b"400", b"Body shorter than its Content-Length"),
        ]
        for name, head_lines, body, status, reason in rows:
            with self.subTest(name):
                head, text = self.post(head_lines, body)
                self.assertTrue(head[0].startswith(b"HTTP/1.0 " + status), head[0])
                self.assertEqual(text, reason + b"\r\n")
        self.assertEqual(self.receiver.records(), [])
        self.assertIsNone(self.receiver.process.poll())


class SvnHook(Case):
    """svn commit over file:// runs the post-commit hook, which posts through marrowby."""

    def test_commit_reaches_the_web_application(self):
        self.require_marrowby()
        env, svn, work, _ = self.svn_with_hook()
        message = self.write("message", "Fix the parser\nСтрока по-русски\n\n  indented line")
        result = run(svn + ["commit", "--username", "alice", "--encoding", "UTF-8", "-F", message,
                            work], env=env)
        self.assertNotIn(b"post-commit", result.stdout + result.stderr)

        records = self.receiver.records()
        self.assertEqual(len(records), 1)
        comment = "Fix the parser<br>Строка по-русски<br><br>  indented line<br><br>"
        self.assertEqual(records[0]["parts"], [
            ["Revision", "1"], ["Repository", "project"], ["Author", "alice"],
            ["Comment", cp1251(comment) + "\r\n"]])
        self.assertEqual(records[0]["request_line"], "POST /commits HTTP/1.0")

        # With the web application gone the commit still succeeds and the committer sees why
        # the report failed.
        self.receiver.stop()
        with open(os.path.join(work, "readme.txt"), "a") as f:
            f.write("more\n")
        result = run(svn + ["commit", "--username", "bob", "-m", "second", work], env=env)
        output = result.stdout + result.stderr
        self.assertIn(b"Committed revision 2.", output)
        self.assertIn(b"post-commit hook failed", output)
        self.assertIn(b"Socket Error # 10061", output)
        self.assertIn(b"Connection refused.", output)
        self.assertEqual(len(self.receiver.records()), 1)

class TlsProxy:
    """nginx on a free port of 127.0.0.1, terminating TLS with the test authority's server
    certificate and passing every request on to a plain http address. Its configuration, pid,
    logs and temporary files all lie in its own folder."""

    NGINX = shutil.which("nginx", path="/usr/sbin:/usr/bin:/sbin:/bin")

    def __init__(self, folder, pki, upstream_port):
        if not self.NGINX:
            raise RuntimeError("nginx is not installed (scripts/deps installs it)")
        self.folder = folder
        os.makedirs(folder)
        self.process = None
        # A port found free may be taken before nginx binds it: a few tries, each bounded.
        for _ in range(3):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.port = probe.getsockname()[1]
            self.start(pki, upstream_port)
            if self.ready():
                return
            self.stop()
        with open(os.path.join(folder, "error.log"), errors="replace") as f:
            raise RuntimeError("nginx did not start: " + f.read())

    def start(self, pki, upstream_port):
        folder = self.folder
        # As root the workers would run as nobody, who cannot enter the private temp folder.
        user = "user root root;\n" if os.geteuid() == 0 else ""
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""{user}worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log info;
events {{ worker_connections 16; }}
http {{
  access_log {folder}/access.log;
  client_body_temp_path {folder}/body;
  proxy_temp_path {folder}/proxy;
  fastcgi_temp_path {folder}/fastcgi;
  uwsgi_temp_path {folder}/uwsgi;
  scgi_temp_path {folder}/scgi;
  server {{
    listen 127.0.0.1:{self.port} ssl;
    ssl_certificate {pki}/server.pem;
    ssl_certificate_key {pki}/server.key;
    location / {{
      proxy_pass http://127.0.0.1:{upstream_port};
      proxy_set_header X-Forwarded-Proto $scheme;
    }}
  }}
}}
""")
        self.log = open(os.path.join(folder, "nginx.out"), "ab")
        self.process = subprocess.Popen(
            [self.NGINX, "-p", folder + "/", "-e", os.path.join(folder, "error.log"), "-c", conf,
             "-g", "daemon off;"], stdout=self.log, stderr=subprocess.STDOUT)

    def ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()  # fast shutdown: the master ends its workers
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=WAIT)
        if self.process:
            self.log.close()
        self.process = None


class SvnHookHttps(Case):
    """svn commit whose hook posts over https to a real TLS web server (nginx in front of the
    demo receiver), the certificate checked against the test authority."""

    def test_commit_reaches_the_web_application_over_https(self):
        self.require_marrowby()
        pki = os.path.join(self.tmp, "pki")
        os.makedirs(pki)
        run([MAKE_TEST_PKI, pki])
        proxy = TlsProxy(os.path.join(self.tmp, "nginx"), pki, self.receiver.port)
        self.addCleanup(proxy.stop)
        url = "https://127.0.0.1:%d/commits" % proxy.port

        env, svn, work, folder = self.svn_with_hook()

        def trust(authority):
            self.settings(folder, url, os.path.join(self.tmp, "svn") + "/")
            with open(os.path.join(folder, "marrowby.ini"), "a") as f:
                f.write("HTTPS_CA=%s\n" % os.path.join(pki, authority))

        trust("ca.pem")
        message = self.write("message", "Через TLS\n100% \"done\"")
        result = run(svn + ["commit", "--username", "alice", "--encoding", "UTF-8", "-F", message,
                            work], env=env)
        self.assertNotIn(b"post-commit", result.stdout + result.stderr)

        records = self.receiver.records()
        self.assertEqual(len(records), 1)
        self.assertEqual(records[0]["parts"], [
            ["Revision", "1"], ["Repository", "project"], ["Author", "alice"],
            ["Comment", cp1251("Через TLS<br>100% \"done\"<br><br>") + "\r\n"]])
        # It came through nginx's TLS side, not around it.
        self.assertIn(["X-Forwarded-Proto", "https"], records[0]["headers"])
        with open(os.path.join(proxy.folder, "access.log")) as f:
            self.assertIn('"POST /commits HTTP/1.0" 200 ', f.read())

        # The same server seen through another authority: not trusted, nothing sent.
        trust("other-ca.pem")
        with open(os.path.join(work, "readme.txt"), "a") as f:
            f.write("more\n")
        result = run(svn + ["commit", "--username", "bob", "-m", "second", work], env=env)
        output = result.stdout + result.stderr
        self.assertIn(b"Committed revision 2.", output)
        self.assertIn(b"post-commit hook failed", output)
        self.assertIn(b"Certificate of 127.0.0.1 not trusted: ", output)
        self.assertEqual(len(self.receiver.records()), 1)

        # Kept, not thrown away: once the authority is mended the next commit sends both, in order.
        trust("ca.pem")
        with open(os.path.join(work, "readme.txt"), "a") as f:
            f.write("again\n")
        result = run(svn + ["commit", "--username", "bob", "-m", "third", work], env=env)
        self.assertNotIn(b"post-commit", result.stdout + result.stderr)
        self.assertEqual([dict(r["parts"])["Revision"] for r in self.receiver.records()],
                         ["1", "2", "3"])


class GitHook(Case):
    """git push into a bare repository runs post-receive: one post per new commit, oldest
    first."""

    def git(self, *args, cwd=None, date=None):
        env = clean_env(self.tmp, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Алиса Петрова",
                        GIT_AUTHOR_EMAIL="alice@example.org", GIT_COMMITTER_NAME="Alice",
                        GIT_COMMITTER_EMAIL="alice@example.org")
        if date:
            env.update(GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date)
        return run(["git", "-c", "init.defaultBranch=main", *args], cwd=cwd, env=env)

    def commit(self, work, name, message, date=None):
        with open(os.path.join(work, name), "w") as f:
            f.write(name + "\n")
        self.git("add", name, cwd=work)
        self.git("commit", "-q", "-F", self.write("message", message), cwd=work, date=date)
        return self.git("rev-parse", "HEAD", cwd=work).stdout.decode().strip()

    def setUp(self):
        super().setUp()
        self.require_marrowby()
        parent = os.path.join(self.tmp, "git")
        repository = os.path.join(parent, "project.git")
        self.git("init", "-q", "--bare", repository)
        self.folder = self.install_hook(repository, "git-post-receive", "post-receive",
                                        parent + "/")
        self.work = os.path.join(self.tmp, "work")
        self.git("clone", "-q", repository, self.work)

    def test_push_reports_each_new_commit_once(self):
        work = self.work

        first = self.commit(work, "a.txt", "Add a\n")
        second = self.commit(work, "b.txt", "Add b\n\nСо второй строкой.\n")
        self.git("push", "-q", "origin", "main", cwd=work)
        author = cp1251("Алиса Петрова")
        self.assertEqual([r["parts"] for r in self.receiver.records()], [
            [["Revision", first], ["Repository", "project.git"], ["Author", author],
             ["Comment", "Add a<br><br>\r\n"]],
            [["Revision", second], ["Repository", "project.git"], ["Author", author],
             ["Comment", cp1251("Add b<br><br>Со второй строкой.<br><br>") + "\r\n"]],
        ])

        # A new branch at a known commit brings nothing new; one with a new commit brings that
        # commit alone; deleting a branch reports nothing. Two branches pushed together report
        # in one order, older before newer, whichever branch a commit is on. Each new commit is
        # (branch, file, commit date).
        rows = [
            ("branch at a known commit", ["push", "-q", "origin", "main:known"], []),
            ("branch with a new commit", ["push", "-q", "origin", "HEAD:feature"],
             [("feature", "c.txt", None)]),
            ("deleted branch", ["push", "-q", "origin", ":known"], []),
            ("two branches", ["push", "-q", "origin", "main", "feature"],
             [("feature", "d.txt", "2030-01-01T07:00:00Z"),
              ("main", "e.txt", "2030-01-01T06:00:00Z"),
              ("feature", "f.txt", "2030-01-01T08:00:00Z")]),
        ]
        for name, push, new_commits in rows:
            with self.subTest(name):
                before = len(self.receiver.records())
                revisions = []
                for branch, new_file, date in new_commits:
                    try:
                        self.git("checkout", "-q", branch, cwd=work)
                    except subprocess.CalledProcessError:  # a new branch where HEAD is
                        self.git("checkout", "-q", "-b", branch, cwd=work)
                    revisions.append((date or "", self.commit(work, new_file, "Add " + new_file +
                                                              "\n", date)))
                self.git(*push, cwd=work)
                got = [r["parts"][0][1] for r in self.receiver.records()[before:]]
                self.assertEqual(got, [revision for _, revision in sorted(revisions)])

    def test_push_while_the_application_is_down_keeps_every_report(self):
        self.receiver.stop()
        first = self.commit(self.work, "a.txt", "Add a\n")
        second = self.commit(self.work, "b.txt", "Add b\n")
        started = time.monotonic()
        result = self.git("push", "-q", "origin", "main", cwd=self.work)
        self.assertLess(time.monotonic() - started, 30)  # one refused post for the whole push
        for revision in (first, second):
            self.assertIn(b"remote: " + kept_line(revision, 2), result.stderr)
        spool = os.path.join(self.folder, "spool")
        message = "Socket Error # 10061 Connection refused."
        self.assertEqual(spool_entries(spool), [(first, 1, message), (second, 0, "")])

        self.receiver.start()
        third = self.commit(self.work, "c.txt", "Add c\n")
        result = self.git("push", "-q", "origin", "main", cwd=self.work)
        self.assertIn(b"remote: marrowby: report of %s delivered on try 2 (2 waiting)." %
                      first.encode(), result.stderr)
        self.assertEqual(self.receiver.revisions(), [first, second, third])
        self.assertEqual(spool_entries(spool), [])


def spool_entries(spool):
    """The reports waiting in a spool folder, oldest first, as their state: revision, attempts,
    last message."""
    entries = []
    for path in sorted(glob.glob(os.path.join(spool, "[0-9]*.log"))):
        with open(path[:-len(".log")] + ".state", encoding="utf-8") as f:
            state = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        entries.append((state["revision"], int(state["attempts"]), state["last"]))
    return entries


def program_names(pid):
    """The program names of a process's descendants."""
    names = []
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = [int(child) for child in f.read().split()]
        for child in children:
            with open("/proc/%d/comm" % child) as f:
                names.append(f.read().strip())
            names += program_names(child)
    except OSError:  # a process that has just ended
        pass
    return names


def kept_line(revision, waiting, message="Socket Error # 10061 Connection refused."):
    return ("marrowby: report of %s kept for a later try (%d waiting): %s" %
            (revision, waiting, message)).encode()


class SpoolOutcomes(unittest.TestCase):
    """The spool tool sorts what marrowby printed into delivered, kept and refused; a stand-in
    for marrowby prints the message."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="marrowby-spool-")
        self.fake = os.path.join(self.tmp, "marrowby")
        with open(self.fake, "w") as f:
            f.write('#!/bin/bash\nprintf "%s" "$(cat "${0%/*}/says")" >&2\n'
                    'exit "$(cat "${0%/*}/status")"\n')
        os.chmod(self.fake, 0o755)
        self.spool = os.path.join(self.tmp, "spool")
        self.report = os.path.join(self.tmp, "report")
        with open(self.report, "w") as f:
            f.write("Commit report\nRevision: 1\n")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def spool_tool(self, *args):
        return subprocess.run([SPOOL_TOOL, "--marrowby", self.fake, "--log",
                               os.path.join(self.tmp, "commit.log"), *args],
                              capture_output=True, timeout=WAIT, env=clean_env(self.tmp))

    def test_outcome_follows_the_message(self):
        rows = [
            # what marrowby printed, its exit status, the outcome, the message kept
            ("", 0, "delivered", None),
            ("marrowby: Text exceeds memo capacity.\n", 0, "delivered", None),
            ("marrowby: Socket Error # 10061\r\nConnection refused.\n", 0, "kept",
             "Socket Error # 10061 Connection refused."),
            ("marrowby: Socket Error # 11001\r\nHost not found.\n", 0, "kept",
             "Socket Error # 11001 Host not found."),
            ("marrowby: Read Timeout.\n", 0, "kept", "Read Timeout."),
            ("marrowby: Connection Closed Gracefully.\n", 0, "kept",
             "Connection Closed Gracefully."),
            ("marrowby: HTTP/1.1 503 Service Unavailable.\n", 0, "kept",
             "HTTP/1.1 503 Service Unavailable."),
            ("marrowby: HTTP/1.0 500.\n", 0, "kept", "HTTP/1.0 500."),
            ("marrowby: HTTP/1.0 408 Request Timeout.\n", 0, "kept",
             "HTTP/1.0 408 Request Timeout."),
            ("marrowby: HTTP/1.1 429 Too Many Requests.\n", 0, "kept",
             "HTTP/1.1 429 Too Many Requests."),
            ("marrowby: TLS handshake with example.org failed: the server closed the "
             "connection.\n", 0, "kept",
             "TLS handshake with example.org failed: the server closed the connection."),
            ("marrowby: Certificate of example.org has expired.\n", 0, "kept",
             "Certificate of example.org has expired."),
            ("marrowby: Certificate name mismatch: the server's certificate is not for "
             "example.org.\n", 0, "kept",
             "Certificate name mismatch: the server's certificate is not for example.org."),
            # an authority file that cannot be used is a settings failure
            ("marrowby: HTTPS_CA \"/etc/ca.pem\" cannot be read: No such file or directory.\n",
             0, "refused", "HTTPS_CA \"/etc/ca.pem\" cannot be read: No such file or directory."),
            # a run that died without a word is tried again
            ("", 137, "kept", "%s ended with status 137 and no message"),
            ("marrowby: HTTP/1.1 400 Bad Request.\n", 0, "refused", "HTTP/1.1 400 Bad Request."),
            ("marrowby: HTTP/1.1 4290 Odd.\n", 0, "refused", "HTTP/1.1 4290 Odd."),
            ("marrowby: HTTP/1.1 301 Moved Permanently.\n", 0, "refused",
             "HTTP/1.1 301 Moved Permanently."),
            ("Error: MARROWBY_URL is empty. Please Check settings.\n", 0, "refused",
             "Error: MARROWBY_URL is empty. Please Check settings."),
            ("marrowby: Undefined situation.\n", 0, "refused", "Undefined situation."),
        ]
        for says, status, outcome, message in rows:
            with self.subTest(says=says, status=status):
                shutil.rmtree(self.spool, ignore_errors=True)
                with open(os.path.join(self.tmp, "says"), "w") as f:
                    f.write(says)
                with open(os.path.join(self.tmp, "status"), "w") as f:
                    f.write(str(status))
                result = self.spool_tool("--spool", self.spool, "report", "r1", self.report)
                failed = spool_entries(os.path.join(self.spool, "failed"))
                if message and "%s" in message:
                    message = message % self.fake
                if outcome == "delivered":
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertEqual((spool_entries(self.spool), failed), ([], []))
                elif outcome == "kept":
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, kept_line("r1", 1, message) + b"\n")
                    self.assertEqual(spool_entries(self.spool), [("r1", 1, message)])
                    self.assertEqual(failed, [])
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(), "marrowby: report of r1 refused for "
                                     "good, kept in %s/failed: %s\n" % (self.spool, message))
                    self.assertEqual(spool_entries(self.spool), [])
                    self.assertEqual(failed, [("r1", 1, message)])

    def test_report_moved_back_from_failed_waits_in_its_place(self):
        with open(os.path.join(self.tmp, "says"), "w") as f:
            f.write("marrowby: HTTP/1.1 503 Service Unavailable.\n")
        with open(os.path.join(self.tmp, "status"), "w") as f:
            f.write("0")
        # A report put back under a number past the counter (a spool made afresh meanwhile).
        os.makedirs(self.spool)
        with open(os.path.join(self.spool, ".sequence"), "w") as f:
            f.write("3\n")
        shutil.copy(self.report, os.path.join(self.spool, "0000000005.log"))
        with open(os.path.join(self.spool, "0000000005.state"), "w") as f:
            f.write("revision=r5\nattempts=1\nlast=HTTP/1.1 400 Bad Request.\n")

        result = self.spool_tool("--spool", self.spool, "report", "r9", self.report)
        self.assertEqual(result.stderr, kept_line("r9", 2, "HTTP/1.1 503 Service Unavailable.") +
                         b"\n")
        self.assertEqual(spool_entries(self.spool),
                         [("r5", 2, "HTTP/1.1 503 Service Unavailable."), ("r9", 0, "")])

    def test_wrong_use_and_missing_executable(self):
        folder = os.path.join(self.tmp, "hooks")
        os.makedirs(folder)
        rows = [
            ("no command", [], 2),
            ("unknown command", ["send"], 2),
            ("report without a file", ["report", "r1"], 2),
            ("flush of a folder without settings", ["flush", folder], 2),
        ]
        for name, args, code in rows:
            with self.subTest(name):
                result = subprocess.run([SPOOL_TOOL, *args], capture_output=True, timeout=WAIT,
                                        env=clean_env(self.tmp))
                self.assertEqual(result.returncode, code)
                self.assertIn(b"Usage: marrowby-spool", result.stderr)
                self.assertEqual(result.stdout, b"")
        help_text = subprocess.run([SPOOL_TOOL, "--help"], capture_output=True, timeout=WAIT)
        self.assertEqual((help_text.returncode, help_text.stderr), (0, b""))
        self.assertTrue(help_text.stdout.startswith(b"Usage: marrowby-spool"))

        # An executable that cannot be run loses nothing: the report waits.
        os.remove(self.fake)
        result = self.spool_tool("--spool", self.spool, "report", "r1", self.report)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, kept_line("r1", 1, self.fake + " cannot be run") + b"\n")
        self.assertEqual(spool_entries(self.spool), [("r1", 0, "")])


class SvnSpool(Case):
    """Commits while the web application is down, refuses, comes back; flushes; concurrent
    commits; a killed flush; a spool that cannot be written."""

    def setUp(self):
        super().setUp()
        self.require_marrowby()
        self.env = clean_env(self.tmp)
        parent = os.path.join(self.tmp, "svn")
        self.repository = os.path.join(parent, "project")
        os.makedirs(parent)
        run(["svnadmin", "create", self.repository], env=self.env)
        self.folder = self.install_hook(self.repository, "svn-post-commit", "post-commit",
                                        parent + "/")
        self.spool = os.path.join(self.folder, "spool")
        self.svn = ["svn", "--non-interactive", "--config-dir",
                    os.path.join(self.tmp, "svn-config")]
        self.work = self.checkout("work")

    def checkout(self, name):
        work = os.path.join(self.tmp, name)
        run(self.svn + ["checkout", "-q", "file://" + self.repository, work], env=self.env)
        return work

    def commit(self, work=None, name="file.txt", prefix=()):
        """One commit; returns its output and how long it took."""
        work = work or self.work
        path = os.path.join(work, name)
        new = not os.path.exists(path)
        with open(path, "a") as f:
            f.write("line\n")
        if new:
            run([*prefix, *self.svn, "add", "-q", path], env=self.env)
        started = time.monotonic()
        result = run([*prefix, *self.svn, "commit", "-m", "Change of " + name, work],
                     env=self.env)
        return result.stdout + result.stderr, time.monotonic() - started

    def flush(self):
        return subprocess.run([os.path.join(self.folder, "marrowby-spool"), "flush", self.folder],
                              capture_output=True, timeout=WAIT, env=clean_env(self.tmp))

    def test_reports_wait_while_the_application_is_down_and_arrive_in_order(self):
        self.receiver.stop()
        for revision in (1, 2, 3):
            output, took = self.commit()
            self.assertIn(b"Committed revision %d." % revision, output)
            self.assertIn(kept_line("r%d" % revision, revision), output)
            self.assertIn(b"post-commit hook failed (exit code 1)", output)
            self.assertLess(took, 30)  # one refused connection, not a wait per waiting report
        # Each commit tried only the oldest report; the newer ones waited behind it untried.
        message = "Socket Error # 10061 Connection refused."
        self.assertEqual(spool_entries(self.spool),
                         [("r1", 3, message), ("r2", 0, ""), ("r3", 0, "")])

        self.receiver.start()
        output, _ = self.commit()
        self.assertNotIn(b"post-commit", output)
        self.assertEqual(self.receiver.revisions(), ["1", "2", "3", "4"])
        self.assertEqual(spool_entries(self.spool), [])

        # The flush delivers without a commit.
        self.receiver.stop()
        output, _ = self.commit()
        self.assertIn(kept_line("r5", 1), output)
        self.assertEqual(self.flush().returncode, 1)  # still down: the report stays
        self.assertEqual(spool_entries(self.spool), [("r5", 2, message)])
        self.receiver.start()
        result = self.flush()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"marrowby: report of r5 delivered on try 3 (0 waiting).\n")
        self.assertEqual(self.receiver.revisions(), ["1", "2", "3", "4", "5"])
        self.assertEqual(spool_entries(self.spool), [])
        self.assertEqual(self.flush().returncode, 0)
        self.assertEqual(len(self.receiver.records()), 5)

    def test_refused_report_is_kept_apart_and_not_posted_again(self):
        refusing = StatusServer(400)
        self.addCleanup(refusing.close)
        self.settings(self.folder, refusing.url)
        output, _ = self.commit()
        failed = os.path.join(self.spool, "failed")
        self.assertIn(("marrowby: report of r1 refused for good, kept in %s: "
                       "HTTP/1.0 400 Bad Request." % failed).encode(), output)
        self.assertEqual(spool_entries(failed), [("r1", 1, "HTTP/1.0 400 Bad Request.")])
        with open(os.path.join(failed, "0000000001.log"), encoding="cp1251") as f:
            self.assertIn("Revision: 1\n", f.read())

        self.settings(self.folder, self.receiver.url)
        output, _ = self.commit()
        self.assertNotIn(b"post-commit", output)
        self.assertEqual(self.flush().returncode, 0)
        self.assertEqual(refusing.posts, 1)
        self.assertEqual(self.receiver.revisions(), ["2"])
        self.assertEqual(len(spool_entries(failed)), 1)

    def test_concurrent_commits_while_the_application_goes_down_and_comes_back(self):
        self.commit(self.work, "a.txt")  # the hook has run before
        works = [self.work, self.checkout("other")]
        done = []
        errors = []

        def committer(work, name):
            try:
                for _ in range(3):
                    self.commit(work, name)
                    done.append(name)
            except Exception as e:  # reported by the main thread
                errors.append(e)

        threads = [threading.Thread(target=committer, args=(work, name))
                   for work, name in zip(works, ["a.txt", "b.txt"])]
        for thread in threads:
            thread.start()
        deadline = time.monotonic() + WAIT

        def wait_for(condition):
            while not condition() and time.monotonic() < deadline and not errors:
                time.sleep(0.02)

        # Stopped and started while no hook posts, so no post is cut in half (which could
        # deliver a report twice, as a killed post may).
        lock = open(os.path.join(self.folder, "commit.log.lock"), "a")
        self.addCleanup(lock.close)
        wait_for(lambda: self.receiver.records())
        import fcntl
        fcntl.flock(lock, fcntl.LOCK_EX)
        self.receiver.stop()
        fcntl.flock(lock, fcntl.LOCK_UN)
        down_at = len(done)
        wait_for(lambda: len(done) >= down_at + 2)
        fcntl.flock(lock, fcntl.LOCK_EX)
        self.receiver.start()
        fcntl.flock(lock, fcntl.LOCK_UN)
        for thread in threads:
            thread.join(timeout=WAIT)
        self.assertEqual(errors, [])
        self.assertEqual(len(done), 6)
        self.assertEqual(self.flush().returncode, 0)
        self.assertEqual(self.receiver.revisions(), [str(r) for r in range(1, 8)])
        self.assertEqual(spool_entries(self.spool), [])

    def test_flush_killed_in_the_middle_loses_nothing(self):
        self.receiver.stop()
        for _ in range(2):
            self.commit()
        self.receiver.start()
        # A receiver that takes the connection and then answers nothing: the flush's post waits.
        self.receiver.process.send_signal(signal.SIGSTOP)
        flush = subprocess.Popen([os.path.join(self.folder, "marrowby-spool"), "flush",
                                  self.folder], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=clean_env(self.tmp))
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and "marrowby" not in program_names(flush.pid):
            time.sleep(0.02)
        self.assertIn("marrowby", program_names(flush.pid))
        time.sleep(0.3)  # connected and sent: the request waits in the stopped receiver
        flush.kill()
        flush.wait(timeout=WAIT)
        self.receiver.process.send_signal(signal.SIGCONT)

        result = self.flush()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(spool_entries(self.spool), [])
        # At least once: the report whose post was cut off may arrive twice, the other once.
        revisions = self.receiver.revisions()
        self.assertIn(revisions, (["1", "2"], ["1", "1", "2"]))

    def test_spool_that_cannot_be_written_is_a_loud_failure(self):
        prefix = ()
        if os.geteuid() == 0:
            # Permissions bind only a user without root's override.
            prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
            for folder, _, files in os.walk(self.tmp):
                for name in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(name, 65534, 65534)
        os.makedirs(self.spool)
        os.chmod(self.spool, 0o555)
        output, _ = self.commit(prefix=prefix)
        self.assertIn(b"Committed revision 1.", output)
        self.assertIn(b"post-commit hook failed (exit code 2)", output)
        self.assertRegex(output, re.escape(b"marrowby: report of r1 lost: the spool %s cannot "
                                           b"take it: " % self.spool.encode()) + b".*denied")
        self.assertEqual(self.receiver.records(), [])


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--marrowby":
        MARROWBY = os.path.abspath(args[1])
        args = args[2:]
    unittest.main(argv=[sys.argv[0], "-v", *args])
