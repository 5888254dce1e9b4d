#!/usr/bin/env python3
"""Writes text documents' content.xml made of real prose, one per deflated size asked for.

    scripts/make-prose-xml.py OUTDIR KIB...

The text comes from the machine's own documentation (the licences in /usr/share/common-licenses,
then the copyright files, read-me files and change logs under /usr/share/doc, gzipped ones
unpacked), each line escaped into a paragraph of an OpenDocument text body with a few styles, so
the parts deflate as LibreOffice's do. Each file is cut where its raw deflate (zlib level 6, as
the office suite writes) reaches the size asked for; OUTDIR/prose-<KIB>k.xml."""
import gzip, os, sys, zlib
from xml.sax.saxutils import escape

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
        'xmlns:officeooo="http://openoffice.org/2009/office" office:version="1.3">'
        '<office:automatic-styles>'
        '<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Text_20_body">'
        '<style:text-properties officeooo:rsid="0012ab34" officeooo:paragraph-rsid="0012ab34"/></style:style>'
        '<style:style style:name="P2" style:family="paragraph" style:parent-style-name="Heading_20_2"/>'
        '<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/>'
        '</style:style></office:automatic-styles><office:body><office:text>')
TAIL = '</office:text></office:body></office:document-content>'


def texts():
    roots = ['/usr/share/common-licenses', '/usr/share/doc']
    for root in roots:
        for folder, dirs, files in sorted(os.walk(root)):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    continue
                try:
                    data = gzip.open(path).read() if name.endswith('.gz') else open(path, 'rb').read()
                except OSError:
                    continue
                if b'\0' in data[:4096]:
                    continue
                yield data.decode('utf-8', 'replace')


def paragraphs():
    seen = set()
    for text in texts():
        if text in seen:
            continue
        seen.add(text)
        for n, line in enumerate(text.splitlines()):
            line = ''.join(c for c in line.strip() if c >= ' ' and c != '\ufffd')
            if not line:
                continue
            if n == 0:
                yield '<text:h text:style-name="P2" text:outline-level="2">%s</text:h>' % escape(line)
            else:
                yield '<text:p text:style-name="P1">%s</text:p>' % escape(line)


def main():
    out = sys.argv[1]
    targets = sorted(int(k) * 1024 for k in sys.argv[2:])
    os.makedirs(out, exist_ok=True)
    body = []
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    deflated = len(compressor.compress(HEAD.encode()))
    for p in paragraphs():
        if not targets:
            break
        body.append(p)
        deflated += len(compressor.compress(p.encode()))
        # What the compressor holds back is at most some 64 KiB; near a target, the exact size.
        if deflated + 64 * 1024 < targets[0]:
            continue
        ending = compressor.copy()
        size = deflated + len(ending.compress(TAIL.encode())) + len(ending.flush())
        if size >= targets[0]:
            with open(os.path.join(out, 'prose-%dk.xml' % (targets.pop(0) // 1024)), 'wb') as f:
                f.write((HEAD + ''.join(body) + TAIL).encode())
    if targets:
        sys.exit('not enough text on this machine for %d KiB deflated' % (targets[0] // 1024))


if __name__ == '__main__':
    main()
