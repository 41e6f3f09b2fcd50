#!/usr/bin/env python3
"""Runs Linux hook scripts for the Windows svnserve.exe under Wine.

The .bat twin of each hook that Subversion's tests write calls hook-relay.exe
(tests/svnsuite), which sends the hook's Linux path, its arguments, the
current folder and its standard input here; this relay runs the hook with
them and answers with its standard output, standard error and exit code.

  hook_relay.py ROOT CONF

listens on a free port of 127.0.0.1, writes "PORT TOKEN" to CONF (readable by
this user alone) and serves until it is ended. Only a request with that token
is served, and only a hook: an executable file in a folder named "hooks"
below ROOT. Windows paths on drive Z: among the arguments and the folder
become the Linux paths they stand for. The hook gets an empty environment,
as Debian's svnserve gives its hooks.
"""
import hmac
import os
import re
import secrets
import socketserver
import struct
import subprocess
import sys

MAX_FIELD = 256 << 20
HOOK_TIMEOUT = 300
WINDOWS_Z_PATH = re.compile(r'^[Zz]:[\\/]')


def linux_path(text):
    """Z:\\a\\b -> /a/b; anything else unchanged."""
    if WINDOWS_Z_PATH.match(text):
        return '/' + text[3:].replace('\\', '/')
    return text


class Refused(Exception):
    pass


class HookHandler(socketserver.StreamRequestHandler):
    def read_exact(self, n):
        data = self.rfile.read(n)
        if len(data) != n:
            raise Refused('short request')
        return data

    def read_length(self):
        return struct.unpack('<I', self.read_exact(4))[0]

    def read_field(self):
        n = self.read_length()
        if n > MAX_FIELD:
            raise Refused('field too long')
        return self.read_exact(n)

    def hook_path(self, text):
        if not text.startswith('/') or any(ord(c) < 32 for c in text):
            raise Refused('not an absolute path: %r' % text)
        path = os.path.realpath(text)
        root = self.server.root
        if not path.startswith(root + os.sep):
            raise Refused('not below the test root: %s' % path)
        if os.path.basename(os.path.dirname(path)) != 'hooks':
            raise Refused('not a hook: %s' % path)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            raise Refused('no executable hook: %s' % path)
        return path

    def run_hook(self):
        line = self.rfile.readline(200).rstrip(b'\n').split(b' ')
        if len(line) != 2 or line[0] != b'DWHOOK1' or \
           not hmac.compare_digest(line[1], self.server.token):
            raise Refused('bad greeting or token')
        count = self.read_length()
        if count < 2 or count > 64:
            raise Refused('bad count of strings')
        strings = [self.read_field().decode('utf-8') for _ in range(count)]
        stdin = self.read_field()
        hook = self.hook_path(strings[0])
        args = [linux_path(a) for a in strings[1:-1]]
        cwd = linux_path(strings[-1])
        if not os.path.isdir(cwd):
            cwd = os.path.dirname(hook)
        try:
            done = subprocess.run([hook] + args, input=stdin, cwd=cwd, env={},
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE,
                                  timeout=HOOK_TIMEOUT)
            sys.stderr.write('hook_relay: ran %s: exit %d\n' % (hook, done.returncode))
            return done.stdout, done.stderr, done.returncode & 0xff
        except (OSError, subprocess.TimeoutExpired) as e:
            return b'', ('hook_relay: %s\n' % e).encode(), 255

    def handle(self):
        try:
            out, err, code = self.run_hook()
        except (Refused, UnicodeDecodeError) as e:
            sys.stderr.write('hook_relay: refused: %s\n' % e)
            out, err, code = b'', ('hook_relay: refused: %s\n' % e).encode(), 255
        except (OSError, struct.error) as e:
            sys.stderr.write('hook_relay: %s\n' % e)
            return
        self.wfile.write(struct.pack('<I', len(out)) + out +
                         struct.pack('<I', len(err)) + err +
                         struct.pack('<I', code))


class Relay(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: hook_relay.py ROOT CONF')
    root, conf = os.path.realpath(sys.argv[1]), sys.argv[2]
    relay = Relay(('127.0.0.1', 0), HookHandler)
    relay.root = root
    relay.token = secrets.token_hex(32).encode()
    fd = os.open(conf + '.tmp', os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, 'w') as f:
        f.write('%d %s\n' % (relay.server_address[1], relay.token.decode()))
    os.replace(conf + '.tmp', conf)
    relay.serve_forever()


if __name__ == '__main__':
    main()
