#!/usr/bin/python3
"""End-to-end runs: the demo receiver, and real Subversion and git repositories whose hooks
report commits through the marrowby executable, all without a display.

Usage: e2e_test.py [--marrowby PATH] [unittest arguments, e.g. SvnHook]
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECEIVER = os.path.join(SOURCE, "examples", "receiver", "receiver.py")
HOOKS = os.path.join(SOURCE, "examples", "hooks")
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
        self.store = os.path.join(folder, "received.jsonl")
        port_file = os.path.join(folder, "receiver.port")
        self.log = open(os.path.join(folder, "receiver.log"), "wb")
        self.process = subprocess.Popen(
            [PYTHON, RECEIVER, "--store", self.store, "--port-file", port_file],
            stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(200):
            if os.path.exists(port_file) or self.process.poll() is not None:
                break
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())
        self.url = "http://127.0.0.1:%d/commits" % self.port

    def records(self):
        if not os.path.exists(self.store):
            return []
        with open(self.store, encoding="ascii") as f:
            return [json.loads(line) for line in f]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=WAIT)
        self.log.close()


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="marrowby-e2e-")
        self.receiver = Receiver(self.tmp)

    def tearDown(self):
        self.receiver.stop()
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
        with open(os.path.join(folder, "marrowby.ini"), "w") as f:
            f.write("[Settings]\nMARROWBYURL=%s\nLOGFILE=%s\nBASIC_REPOS_PATH=%s\n" %
                    (self.receiver.url, os.path.join(folder, "commit.log"), basic_repos_path))
        hook = os.path.join(repository, "hooks", hook_name)
        shutil.copy(os.path.join(HOOKS, example), hook)
        os.chmod(hook, 0o755)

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
        env = clean_env(self.tmp)
        parent = os.path.join(self.tmp, "svn")
        repository = os.path.join(parent, "project")
        os.makedirs(parent)
        run(["svnadmin", "create", repository], env=env)
        self.install_hook(repository, "svn-post-commit", "post-commit", parent + "/")

        svn = ["svn", "--non-interactive", "--config-dir", os.path.join(self.tmp, "svn-config")]
        work = os.path.join(self.tmp, "work")
        run(svn + ["checkout", "file://" + repository, work], env=env)
        with open(os.path.join(work, "readme.txt"), "w") as f:
            f.write("hello\n")
        run(svn + ["add", os.path.join(work, "readme.txt")], env=env)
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


class GitHook(Case):
    """git push into a bare repository runs post-receive: one post per new commit, oldest
    first."""

    def git(self, *args, cwd=None):
        env = clean_env(self.tmp, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Алиса Петрова",
                        GIT_AUTHOR_EMAIL="alice@example.org", GIT_COMMITTER_NAME="Alice",
                        GIT_COMMITTER_EMAIL="alice@example.org")
        return run(["git", "-c", "init.defaultBranch=main", *args], cwd=cwd, env=env)

    def commit(self, work, name, message):
        with open(os.path.join(work, name), "w") as f:
            f.write(name + "\n")
        self.git("add", name, cwd=work)
        self.git("commit", "-q", "-F", self.write("message", message), cwd=work)
        return self.git("rev-parse", "HEAD", cwd=work).stdout.decode().strip()

    def test_push_reports_each_new_commit_once(self):
        self.require_marrowby()
        parent = os.path.join(self.tmp, "git")
        repository = os.path.join(parent, "project.git")
        self.git("init", "-q", "--bare", repository)
        self.install_hook(repository, "git-post-receive", "post-receive", parent + "/")
        work = os.path.join(self.tmp, "work")
        self.git("clone", "-q", repository, work)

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
        # commit alone; deleting a branch reports nothing.
        rows = [
            ("branch at a known commit", ["push", "-q", "origin", "main:known"], []),
            ("branch with a new commit", ["push", "-q", "origin", "HEAD:feature"], ["c.txt"]),
            ("deleted branch", ["push", "-q", "origin", ":known"], []),
        ]
        for name, push, new_files in rows:
            with self.subTest(name):
                before = len(self.receiver.records())
                revisions = []
                for new_file in new_files:
                    self.git("checkout", "-q", "-B", "feature", cwd=work)
                    revisions.append(self.commit(work, new_file, "Add " + new_file + "\n"))
                self.git(*push, cwd=work)
                got = [r["parts"][0][1] for r in self.receiver.records()[before:]]
                self.assertEqual(got, revisions)


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--marrowby":
        MARROWBY = os.path.abspath(args[1])
        args = args[2:]
    unittest.main(argv=[sys.argv[0], "-v", *args])
