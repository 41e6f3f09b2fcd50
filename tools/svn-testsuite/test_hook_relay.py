#!/usr/bin/env python3
"""The hook relay runs a hook below its root for a caller with its token,
with the caller's standard input, arguments (drive Z: mapped) and an empty
environment, and refuses everything else without running it."""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'hook_relay.py')

# Prints its arguments, its folder, its environment and its input, and exits
# with the code in its first argument.
HOOK = '''#!/bin/sh
printf 'args:%s\\n' "$*"
printf 'cwd:%s\\n' "$(pwd)"
printf 'env:%s\\n' "$(env | grep -v '^PWD=' | grep -v '^SHLVL=' | grep -v '^_=' | tr '\\n' ' ')"
printf 'in:'; cat
echo "to stderr" >&2
exit "$1"
'''


def field(data):
    return struct.pack('<I', len(data)) + data


class HookRelayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        base = cls.tmp.name
        cls.root = os.path.join(base, 'root')
        cls.hooks = os.path.join(cls.root, 'repos', 'hooks')
        os.makedirs(cls.hooks)
        cls.hook = cls.write_hook(os.path.join(cls.hooks, 'pre-commit'))
        cls.not_a_hook = cls.write_hook(os.path.join(cls.root, 'repos', 'pre-commit'))
        cls.outside = cls.write_hook(os.path.join(base, 'hooks', 'pre-commit'))
        os.symlink(cls.outside, os.path.join(cls.hooks, 'post-commit'))
        with open(os.path.join(cls.hooks, 'start-commit'), 'w') as f:
            f.write(HOOK)  # not executable
        conf = os.path.join(base, 'relay.conf')
        cls.relay = subprocess.Popen([sys.executable, RELAY, cls.root, conf],
                                     stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(conf):
                break
            time.sleep(0.05)
        with open(conf) as f:
            port, token = f.read().split()
        cls.port, cls.token = int(port), token.encode()
        cls.conf_mode = os.stat(conf).st_mode & 0o777

    @classmethod
    def tearDownClass(cls):
        cls.relay.kill()
        cls.relay.wait()
        cls.tmp.cleanup()

    @staticmethod
    def write_hook(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(HOOK)
        os.chmod(path, 0o700)
        return path

    def call(self, hook, args, cwd='', stdin=b'', token=None):
        strings = [hook] + args + [cwd]
        request = b'DWHOOK1 ' + (token or self.token) + b'\n'
        request += struct.pack('<I', len(strings))
        request += b''.join(field(s.encode()) for s in strings) + field(stdin)
        with socket.create_connection(('127.0.0.1', self.port), timeout=10) as c:
            c.sendall(request)
            answer = b''
            while True:
                chunk = c.recv(65536)
                if not chunk:
                    break
                answer += chunk
        n = struct.unpack('<I', answer[:4])[0]
        out, answer = answer[4:4 + n], answer[4 + n:]
        n = struct.unpack('<I', answer[:4])[0]
        err, answer = answer[4:4 + n], answer[4 + n:]
        return out.decode(), err.decode(), struct.unpack('<I', answer)[0]

    def test_runs_the_hook_with_its_input_arguments_and_an_empty_environment(self):
        z_root = 'Z:' + self.root.replace('/', '\\')
        out, err, code = self.call(self.hook, ['3', z_root + '\\repos', 'txn 1'],
                                   cwd=z_root, stdin=b'lock tokens')
        self.assertEqual(code, 3)
        self.assertIn('args:3 %s/repos txn 1\n' % self.root, out)
        self.assertIn('cwd:%s\n' % self.root, out)
        self.assertIn('env:\n', out)
        self.assertTrue(out.endswith('in:lock tokens'), out)
        self.assertEqual(err, 'to stderr\n')

    def test_without_a_folder_it_runs_in_the_hooks_folder(self):
        out, _, code = self.call(self.hook, ['0'], cwd='C:\\windows')
        self.assertEqual(code, 0)
        self.assertIn('cwd:%s\n' % self.hooks, out)

    def test_refuses_what_is_not_its_callers_hook(self):
        cases = [
            # (what, hook path, token)
            ('another token', self.hook, b'0' * 64),
            ('a relative path', 'repos/hooks/pre-commit', None),
            ('a control character', self.hook + '\n', None),
            ('a file outside the hooks folder', self.not_a_hook, None),
            ('a hooks folder outside the root', self.outside, None),
            ('a link out of the root', os.path.join(self.hooks, 'post-commit'), None),
            ('a file that is not executable', os.path.join(self.hooks, 'start-commit'), None),
            ('a missing hook', os.path.join(self.hooks, 'pre-lock'), None),
            ('a path that climbs out', os.path.join(self.hooks, '..', '..', '..', 'hooks', 'pre-commit'), None),
        ]
        for what, hook, token in cases:
            with self.subTest(what):
                out, err, code = self.call(hook, ['0'], token=token)
                self.assertEqual(code, 255)
                self.assertEqual(out, '')
                self.assertIn('refused', err)

    def test_its_port_and_token_are_for_this_user_alone(self):
        self.assertEqual(self.conf_mode, 0o600)


if __name__ == '__main__':
    unittest.main()
