#!/usr/bin/python3
"""`tessarin model` on the inputs and conditions a careless or unlucky user
meets, each a table of cases: template files the program does not read
(mmCIF of any size, compressed), sequence and alignment files with a
byte-order mark or CR or CR LF line ends, a nucleotide sequence, special
files, closed standard output and error, few file descriptors, many
template entries, a wrong atom-files folder, and the front end killed.

usage: model_faults_test.py PROGRAM LIBS_LIB WORK_DIR
"""
import gzip
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, 'examples')


def pir_entries(path):
    """{code: (header, sequence without gaps and '*')} of a PIR file."""
    out, code = {}, None
    for line in open(path):
        line = line.rstrip('\n')
        if line.startswith('>P1;'):
            code = line[4:].strip()
            out[code] = ['', '']
        elif code is not None and not out[code][0]:
            out[code][0] = line
        elif code is not None and not line.startswith('C;'):
            out[code][1] += line.strip().replace('-', '').replace('*', '')
    return {c: tuple(v) for c, v in out.items()}


LALBA = pir_entries(os.path.join(EXAMPLES, 'lactalbumin_unaligned.ali'))['1A4V'][1]
LYSOZYME = open(os.path.join(EXAMPLES, 'lysozyme.ali')).read()


class Checker:
    def __init__(self, program, libs_lib, work):
        self.program, self.work = program, work
        self.env = dict(os.environ, LIBS_LIB6v1=libs_lib, TMPDIR=os.path.join(work, 'tmp'))
        os.makedirs(self.env['TMPDIR'])
        self.failures = []

    def check(self, what, ok):
        if not ok:
            self.failures.append(what)

    def model(self, args, cwd=None, preexec=None, env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
        proc = subprocess.run([self.program, 'model'] + args, cwd=cwd or self.work, env=env or self.env,
                              stdout=stdout, stderr=stderr, preexec_fn=preexec, timeout=900)
        err = proc.stderr.decode('latin-1') if isinstance(proc.stderr, bytes) else ''
        return proc.returncode, err

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return self.path(name)

    def residues(self, pdb):
        return len({l[21:27] for l in open(pdb) if l.startswith('ATOM')}) if os.path.exists(pdb) else 0


def template_files(c):
    """Template files the program refuses by their content whatever their
    name and size: mmCIF (a real structure, far larger than a pipe buffer,
    and a cut of it), gzip and bzip2; each refused with status 2 and its
    reason, no log written."""
    try:
        import gemmi
    except ImportError:
        gemmi = None
    fasta = c.write('lalba.fa', '>lalba\n%s\n' % LALBA)
    cases = []
    if gemmi:
        st = gemmi.read_structure(os.path.join(EXAMPLES, '4LZT_A.pdb'))
        st.setup_entities()
        doc = st.make_mmcif_document()
        cif = c.path('4LZT_A.cif')
        doc.write_file(cif)
        small = c.write('cut.cif', open(cif).read()[:3000])
        named_pdb = c.write('disguised.pdb', open(cif).read())
        cases += [('a real mmCIF file (%d kB)' % (os.path.getsize(cif) // 1024), cif, 'mmCIF'),
                  ('a cut of it', small, 'mmCIF'), ('mmCIF named .pdb', named_pdb, 'mmCIF')]
    with open(os.path.join(EXAMPLES, '4LZT_A.pdb'), 'rb') as f:
        pdb = f.read()
    gz = c.write('4LZT_A.pdb.gz', gzip.compress(pdb))
    cases += [('gzip', gz, 'gzip'), ('gzip named .pdb', c.write('gz_inside.pdb', gzip.compress(pdb)), 'gzip')]
    if shutil.which('bzip2'):
        bz = subprocess.run(['bzip2', '-c'], input=pdb, capture_output=True).stdout
        cases.append(('bzip2', c.write('bz_inside.pdb', bz), 'compressed'))
    for what, template, word in cases:
        out = c.path('refused.pdb')
        status, err = c.model(['--sequence', fasta, out, template])
        c.check('%s: status %d, %r' % (what, status, err[-400:]),
                status == 2 and word in err and not os.path.exists(out + '.log') and not os.path.exists(out))


def special_files(c):
    """A device or a FIFO given as an input: refused at once, without
    waiting for input that never comes."""
    fifo = c.path('fifo.ali')
    os.mkfifo(fifo)
    fasta = c.write('lalba_special.fa', '>lalba\n%s\n' % LALBA)
    for what, args in (('/dev/zero as the alignment', ['/dev/zero', '1A4V', c.path('s.pdb'), EXAMPLES]),
                       ('a FIFO as the alignment', [fifo, '1A4V', c.path('s.pdb'), EXAMPLES]),
                       ('/dev/zero as the sequence', ['--sequence', '/dev/zero', c.path('s.pdb'),
                                                      os.path.join(EXAMPLES, '4LZT_A.pdb')]),
                       ('a FIFO as a template', ['--sequence', fasta, c.path('s.pdb'), fifo])):
        start = time.time()
        status, err = c.model(args)
        c.check('%s: status %d in %.1f s, %r' % (what, status, time.time() - start, err[-300:]),
                status == 2 and 'not a regular file' in err and time.time() - start < 60)


def line_ends(c):
    """Sequence files and alignments with a UTF-8 byte-order mark, CR or CR LF
    line ends, in lower case: a model of every residue. A nucleotide
    sequence and a stop inside a chain are refused."""
    bom = b'\xef\xbb\xbf'
    fasta = '>lalba alpha-lactalbumin\n%s\n%s\n' % (LALBA[:60].lower(), LALBA[60:])
    pir = '>P1;lalba\nsequence:lalba::::::::\n%s\n%s*\n' % (LALBA[:60], LALBA[60:])
    template = os.path.join(EXAMPLES, '4LZT_A.pdb')
    for what, text in (('FASTA with a byte-order mark', bom + fasta.encode()),
                       ('FASTA with CR line ends', fasta.replace('\n', '\r').encode()),
                       ('PIR with a byte-order mark and CR LF', bom + pir.replace('\n', '\r\n').encode()),
                       ('PIR with CR line ends', pir.replace('\n', '\r').encode())):
        seq = c.write('seq.txt', text)
        out = c.path('ends.pdb')
        status, err = c.model(['--sequence', seq, out, template])
        c.check('%s: status %d, %d residues, %r' % (what, status, c.residues(out), err[-300:]),
                status == 0 and c.residues(out) == len(LALBA))
    for what, text in (('an alignment with a byte-order mark', bom + LYSOZYME.encode()),
                       ('an alignment with CR line ends', LYSOZYME.replace('\n', '\r').encode()),
                       ('an alignment with CR LF line ends', LYSOZYME.replace('\n', '\r\n').encode())):
        aln = c.write('ends.ali', text)
        out = c.path('ends_aln.pdb')
        status, err = c.model(['--no-realign', aln, '1A4V', out, EXAMPLES])
        c.check('%s: status %d, %d residues, %r' % (what, status, c.residues(out), err[-300:]),
                status == 0 and c.residues(out) == len(LALBA))
    dna = ''.join('ACGT'[(k * 7 + k // 3) % 4] for k in range(369))
    for what, text, word in (('a DNA sequence', '>gene\n%s\n' % dna, 'nucleotide'),
                             ('an RNA sequence', '>rna\n%s\n' % dna.replace('T', 'U'), 'nucleotide'),
                             ('a stop inside a chain', '>a\n%s*%s\n' % (LALBA[:60], LALBA[60:]), 'stop')):
        seq = c.write('refused.fa', text)
        out = c.path('refused_seq.pdb')
        status, err = c.model(['--sequence', seq, out, template])
        c.check('%s: status %d, %r' % (what, status, err[-300:]),
                status == 2 and word in err and not os.path.exists(out))


def closed_and_few_descriptors(c):
    """Standard output and error closed: the model is written, status 0.
    Few file descriptors: a model or a clear message (status 1), never a
    word of another run, and no empty log left behind."""
    aln = os.path.join(EXAMPLES, 'lysozyme.ali')

    def closed():
        os.close(1)
        os.close(2)
    out = c.path('closed.pdb')
    status, _ = c.model(['--no-realign', aln, '1A4V', out, EXAMPLES], preexec=closed, stdout=None, stderr=None)
    c.check('standard output and error closed: status %d, model %s' % (status, os.path.exists(out)),
            status == 0 and c.residues(out) == len(LALBA))
    for limit in (9, 5):
        def few():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        out = c.path('few_%d.pdb' % limit)
        status, err = c.model([aln, '1A4V', out, EXAMPLES], preexec=few)
        log = open(out + '.log').read() if os.path.exists(out + '.log') else None
        c.check('ulimit -n %d: status %d, %r' % (limit, status, err[-400:]),
                (status == 0 and c.residues(out) == len(LALBA)) or (status == 1 and err.strip()))
        c.check('ulimit -n %d: no word of another run %r' % (limit, err[-200:]), 'another run' not in err)
        c.check('ulimit -n %d: no empty log' % limit, log is None or log.strip() != '')


def many_templates(c):
    """An alignment of 80 and of 200 entries (the template repeated under
    codes of its own) is modelled, or refused by message 974 where the
    entries are too many; 50 template files with --sequence are aligned and
    modelled."""
    entries = pir_entries(os.path.join(EXAMPLES, 'lysozyme.ali'))
    header, row = None, None
    for line_no, line in enumerate(LYSOZYME.split('>P1;')):
        if line.startswith('4LZT_A'):
            block = line.split('\n', 2)
            header, row = block[1], block[2][:block[2].index('*')]
    target = LYSOZYME[LYSOZYME.index('>P1;1A4V'):]
    for n in (80, 200):
        with open(c.path('many_%d.ali' % n), 'w') as f:
            for k in range(n - 1):
                f.write('>P1;t%03d\n%s\n%s*\n\n' % (k, header, row))
            f.write(target)
        out = c.path('many_%d.pdb' % n)
        status, err = c.model(['--no-realign', c.path('many_%d.ali' % n), '1A4V', out, EXAMPLES])
        c.check('%d entries: status %d, %r' % (n, status, err[-400:]),
                (status == 0 and c.residues(out) == len(entries['1A4V'][1])) or
                (status == 1 and '974E>' in err))
    fasta = c.write('lalba_many.fa', '>lalba\n%s\n' % LALBA)
    copies = []
    for k in range(50):
        copies.append(c.path('tpl_%02d.pdb' % k))
        shutil.copyfile(os.path.join(EXAMPLES, '4LZT_A.pdb' if k % 2 else '1LZ1_A.pdb'), copies[-1])
    out = c.path('fifty.pdb')
    status, err = c.model(['--sequence', fasta, out] + copies)
    c.check('50 templates with --sequence: status %d, %r' % (status, err[-400:]),
            status == 0 and c.residues(out) == len(LALBA))


def wrong_atom_folder(c):
    """The atom files are not in the folder given: the program's message
    naming the file it did not find reaches the terminal, status 1, no
    model; with and without the realignment."""
    for realign in ('--no-realign', '--realign'):
        out = c.path('nowhere.pdb')
        status, err = c.model([realign, os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', out, c.path('tmp')])
        c.check('wrong atom-files folder %s: status %d, %r' % (realign, status, err[-400:]),
                status == 1 and '217E> Atom file not found' in err and '4LZT_A' in err and
                not os.path.exists(out))


def killed(c):
    """The front end killed (SIGKILL) while it models: no process of its
    run is left, and the next run removes its work folder."""
    tmp = c.env['TMPDIR']
    out = c.path('killed.pdb')
    proc = subprocess.Popen([c.program, 'model', '--models', '3', '--jobs', '3', os.path.join(EXAMPLES, 'lysozyme.ali'),
                             '1A4V', out, EXAMPLES], cwd=c.work, env=c.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 120
    folders = []
    while time.time() < deadline and proc.poll() is None:
        folders = [f for f in os.listdir(tmp) if f.startswith('tessarin-model.%d.' % proc.pid)]
        if folders and os.path.exists(os.path.join(tmp, folders[0], 'model.top')):
            break
        time.sleep(0.05)
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    time.sleep(1.0)
    left = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            cwd = os.readlink('/proc/%s/cwd' % pid)
        except OSError:
            continue
        if folders and cwd.startswith(os.path.join(tmp, folders[0])):
            left.append(pid)
    c.check('killed: a work folder was made %s' % folders, folders)
    c.check('killed: processes left %s' % left, not left)
    for pid in left:
        os.kill(int(pid), signal.SIGKILL)
    status, err = c.model(['--no-realign', os.path.join(EXAMPLES, 'lysozyme.ali'), '1A4V', c.path('after.pdb'),
                           EXAMPLES])
    c.check('the run after: status %d, work folders left %s' % (status, os.listdir(tmp)),
            status == 0 and os.listdir(tmp) == [])


def main():
    program, libs_lib, work = [os.path.abspath(a) for a in sys.argv[1:4]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    c = Checker(program, libs_lib, work)
    for part in (template_files, special_files, line_ends, closed_and_few_descriptors, wrong_atom_folder,
                 killed, many_templates):
        part(c)
    for f in c.failures:
        print('FAIL:', f)
    sys.exit(1 if c.failures else 0)


if __name__ == '__main__':
    main()
