#!/usr/bin/python3
"""docs/commands.md against lib/top.ini, and the reference's message numbers
against lib/messages.lib, so that the reference cannot drift:

- every command word of top.ini has its section (a "### WORD" heading), and
  every such heading in the command groups names a command word;
- every variable row of the reference (a table with the head
  "| VARIABLE | kind | default | meaning |") names a variable of top.ini
  with its kind and its defaults (numbers compared as numbers; "—" for
  none), and every variable of top.ini has at least one row;
- every message the user's reference names by number ("message 217",
  "warnings 464 to 468", "error 928", in docs/ and README.md) is in
  lib/messages.lib, a warning named as a warning (level 3) and an error as
  an error (level 4);
- docs/messages.md holds every message of lib/messages.lib, in number
  order, each under its "### NUMBER" heading with its level and its text as
  the library has them, and no message the library lacks;
- with a program: the examples of every command section, put together in a
  script that stops before its second statement, compile without a
  message (every statement known, every variable known and of its kind).

usage: docs_test.py TOP_INI COMMANDS_MD [PROGRAM LIBS_LIB WORK_DIR]
"""
import os
import re
import shutil
import subprocess
import sys


def tokens(text):
    """Words of a defaults field; a quoted text is one word, quotes kept."""
    return re.findall(r"'[^']*'|\S+", text)


def read_top_ini(path):
    """Command words, and per variable name (kind, defaults)."""
    words, variables = set(), {}
    lines = open(path).read().split('\n')
    section = 1
    for line in lines[1:]:
        if line.startswith('    KEYWORDS'):
            section = 2
            continue
        if line.startswith('    END OF FILE'):
            break
        if section == 1:
            word = line[4:].strip()
            if word:
                words.add(word)
        elif line.strip() and not line.startswith('#'):
            m = re.match(r'\s*\d+(REAL|INTEGER|STRING|LOGICAL)\s+(\S+)\s+-?\d+(.*)$', line)
            if not m:
                sys.exit('top.ini: unreadable variable line: ' + line)
            variables[m.group(2)] = (m.group(1), tokens(m.group(3)))
    return words, variables


def same_defaults(kind, documented, defined):
    if len(documented) != len(defined):
        return False
    if kind in ('REAL', 'INTEGER'):
        try:
            return all(abs(float(a) - float(b)) <= 1e-6 * max(1.0, abs(float(b)))
                       for a, b in zip(documented, defined))
        except ValueError:
            return False
    return documented == defined


# A word that names messages, then their numbers: "message 217", "errors 234,
# 920", "warnings 628 and 630", "warning 938 or 937".
NAMED_MESSAGES = re.compile(r'\b(messages?|warnings?|errors?)((?:[\s,]+(?:and|or|to)?\s*\d{3}\b)+)',
                            re.I)


def message_faults(paths, messages_lib):
    """Message numbers of the reference that the message library lacks, or
    whose level is not the one the text names."""
    levels = {int(n): int(level)
              for n, level in re.findall(r'^M (\d+) (\d) \d+\s*$', open(messages_lib).read(), re.M)}
    faults = []
    for path in paths:
        text = open(path).read()
        for m in NAMED_MESSAGES.finditer(text):
            word = m.group(1).lower()
            line = text.count('\n', 0, m.start()) + 1
            for number in map(int, re.findall(r'\d{3}', m.group(2))):
                level = levels.get(number)
                where = '%s line %d: %s %d' % (os.path.basename(path), line, word, number)
                if level is None:
                    faults.append(where + ' is not in the message library')
                elif word.startswith('warning') and level != 3 or word.startswith('error') and level != 4:
                    faults.append('%s is of level %d' % (where, level))
    return faults


LEVEL_WORDS = {1: 'information', 2: 'information (detail)', 3: 'warning', 4: 'error'}


def library_messages(messages_lib):
    """(number, level, text lines) of every message of the library, in file order."""
    messages = []
    lines = open(messages_lib).read().split('\n')
    k = 0
    while k < len(lines):
        m = re.match(r'^M (\d+) (\d) \d+\s*$', lines[k])
        k += 1
        if not m:
            continue
        text = []
        while k < len(lines) and lines[k] != '':
            text.append(lines[k])
            k += 1
        messages.append((int(m.group(1)), int(m.group(2)), text))
    return messages


def reference_faults(messages_md, messages_lib):
    """Where the message reference and the library part: an entry is a
    "### NUMBER" heading, a line starting with the level in bold, then the
    text, each library line indented by four blanks."""
    library = library_messages(messages_lib)
    sections = re.split(r'^### ', open(messages_md).read(), flags=re.M)[1:]
    entries = []
    faults = []
    for section in sections:
        head, _, rest = section.partition('\n')
        if not re.fullmatch(r'\d+', head.strip()):
            faults.append('messages.md: heading "### %s" is no message number' % head.strip())
            continue
        m = re.match(r'\n\*\*([a-z ()]+)\*\*[^\n]*\n\n((?:    [^\n]*\n)+)', rest)
        if not m:
            faults.append('messages.md: message %s has no level line and text block' % head.strip())
            continue
        entries.append((int(head), m.group(1), [line[4:] for line in m.group(2).split('\n')[:-1]]))
    documented = [n for n, _, _ in entries]
    for n, level, text in library:
        if n not in documented:
            faults.append('messages.md: message %d of the library has no entry' % n)
    numbers = {n for n, _, _ in library}
    for n in documented:
        if n not in numbers:
            faults.append('messages.md: message %d is not in the library' % n)
    if not faults and documented != [n for n, _, _ in library]:
        faults.append('messages.md: the entries are not in the order of the library')
    by_number = {n: (level, text) for n, level, text in library}
    for n, level, text in entries:
        if n not in by_number:
            continue
        if level != LEVEL_WORDS.get(by_number[n][0]):
            faults.append('messages.md: message %d is of level %s, documented as %s' %
                          (n, LEVEL_WORDS.get(by_number[n][0]), level))
        if text != by_number[n][1]:
            faults.append('messages.md: the text of message %d differs from the library' % n)
    return faults


def examples_compile(body, program, libs, work):
    """Faults of the examples: the indented blocks of the command sections,
    compiled as one script whose first statement is STOP."""
    script = ['STOP']
    for section in re.split(r'^### ', body, flags=re.M)[1:]:
        script.append('# ' + section.split('\n', 1)[0])
        script.extend(line[4:] for line in section.split('\n')[1:] if line.startswith('    '))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(work, 'examples.top'), 'w') as f:
        f.write('\n'.join(script) + '\n')
    # The file that the INCLUDE example names.
    with open(os.path.join(work, 'settings.top'), 'w') as f:
        f.write('# included\n')
    run = subprocess.run([os.path.abspath(program), 'examples.top'], cwd=work, capture_output=True,
                         text=True, env=dict(os.environ, LIBS_LIB6v1=os.path.abspath(libs)),
                         timeout=120)
    faults = ['example: ' + line for line in run.stdout.split('\n') if 'E>' in line or 'W>' in line]
    if run.returncode != 0 and not faults:
        faults.append('the examples script ended with status %d' % run.returncode)
    return faults


def main():
    top_ini, commands_md = sys.argv[1:3]
    words, variables = read_top_ini(top_ini)
    text = open(commands_md).read()
    faults = []

    # Command sections: the "### WORD" headings after the first command group.
    body = text[text.index('\n## Script control'):]
    headings = re.findall(r'^### (\S+)\s*$', body, re.M)
    for word in sorted(words - set(headings)):
        faults.append('command %s has no section' % word)
    for word in headings:
        if word not in words:
            faults.append('section %s names no command word of top.ini' % word)
    for word in sorted({w for w in headings if headings.count(w) > 1}):
        faults.append('command %s has more than one section' % word)

    # Variable rows.
    documented = set()
    in_table = False
    for number, line in enumerate(text.split('\n'), 1):
        if line.startswith('| VARIABLE | kind | default | meaning |'):
            in_table = True
            continue
        if not line.startswith('|'):
            in_table = False
            continue
        if not in_table or line.startswith('|---'):
            continue
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if len(cells) < 4:
            faults.append('line %d: a variable row needs four cells' % number)
            continue
        name, kind, default = cells[0], cells[1], cells[2]
        documented.add(name)
        if name not in variables:
            faults.append('line %d: %s is not a variable of top.ini' % (number, name))
            continue
        true_kind, true_defaults = variables[name]
        if kind != true_kind:
            faults.append('line %d: %s is %s, documented as %s' % (number, name, true_kind, kind))
        shown = [] if default == '—' else tokens(default.strip('`'))
        if not same_defaults(true_kind, shown, true_defaults):
            faults.append('line %d: %s defaults to %s, documented as %s' %
                          (number, name, ' '.join(true_defaults) or '(none)', default))
    for name in sorted(set(variables) - documented):
        faults.append('variable %s is documented nowhere' % name)

    docs = os.path.dirname(os.path.abspath(commands_md))
    reference = sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith('.md'))
    reference.append(os.path.join(os.path.dirname(docs), 'README.md'))
    messages_lib = os.path.join(os.path.dirname(top_ini), 'messages.lib')
    faults.extend(message_faults(reference, messages_lib))
    faults.extend(reference_faults(os.path.join(docs, 'messages.md'), messages_lib))

    if len(sys.argv) > 3:
        faults.extend(examples_compile(body, *sys.argv[3:6]))

    for f in faults:
        print(f)
    if faults:
        sys.exit('%d faults in %s' % (len(faults), commands_md))
    print('%d command words and %d variables documented as top.ini defines them' %
          (len(words), len(variables)))


if __name__ == '__main__':
    main()
