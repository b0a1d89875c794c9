#!/usr/bin/python3
# A printer's SNMP side for tests: snmpd's "pass_persist" program answering from a table the
# test writes (one "OID TYPE VALUE" a line), read afresh for every request so the test can
# change the printer's state while snmpd runs.
import sys


def key(oid):
    return tuple(int(x) for x in oid.strip('.').split('.'))


def rows(path):
    found = []
    try:
        with open(path, encoding='utf-8') as table:
            for line in table:
                if line.strip():
                    oid, kind, value = line.rstrip('\n').split(' ', 2)
                    found.append((key(oid), oid, kind, value))
    except FileNotFoundError:
        pass
    return sorted(found)


def answer(command, oid, path):
    want = key(oid)
    for k, name, kind, value in rows(path):
        if (command == 'get' and k == want) or (command == 'getnext' and k > want):
            return f'{name}\n{kind}\n{value}\n'
    return 'NONE\n'


def main():
    path = sys.argv[1]
    while True:
        command = sys.stdin.readline()
        if not command:
            return
        command = command.strip()
        if command == 'PING':
            sys.stdout.write('PONG\n')
        elif command in ('get', 'getnext'):
            sys.stdout.write(answer(command, sys.stdin.readline().strip(), path))
        elif command == 'set':
            sys.stdin.readline()
            sys.stdin.readline()
            sys.stdout.write('not-writable\n')
        sys.stdout.flush()


main()
