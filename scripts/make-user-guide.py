#!/usr/bin/env python3
"""Makes the HTML user guide that Software Help (F1) opens: docs/USER-GUIDE.md as one page,
with its screenshots (and their @2x versions for high-density screens) copied beside it.

    make-user-guide.py docs/USER-GUIDE.md OUT_DIR

Needs the Python Markdown package (Debian: python3-markdown)."""
import html
import pathlib
import re
import shutil
import sys

try:
    import markdown
except ImportError:
    sys.exit("make-user-guide.py: the Python Markdown package is missing (Debian: python3-markdown; "
             "scripts/setup.sh installs it)")

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
body {{ font-family: "Liberation Sans", Arial, sans-serif; max-width: 58em; margin: 2em auto;
       padding: 0 1em; line-height: 1.5; color: #1a1a1a; background: #fff; }}
h1, h2, h3 {{ color: #15428b; line-height: 1.2; }}
h2 {{ border-bottom: 1px solid #d6e3f3; padding-bottom: .2em; margin-top: 2em; }}
img {{ max-width: 100%; height: auto; border: 1px solid #ccc; }}
code {{ background: #f3f3f3; padding: 0 .2em; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #ccc; padding: .3em .6em; text-align: left; vertical-align: top; }}
kbd {{ border: 1px solid #999; border-radius: 3px; padding: 0 .3em; background: #f7f7f7;
       font-family: inherit; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source = pathlib.Path(sys.argv[1])
    out = pathlib.Path(sys.argv[2])
    text = source.read_text(encoding="utf-8")
    title_match = re.search(r"^# (.+)$", text, re.MULTILINE)
    title = title_match.group(1).strip() if title_match else "User guide"

    body = markdown.markdown(text, extensions=["tables", "toc", "sane_lists"], output_format="html")

    if out.exists():
        shutil.rmtree(out)
    (out / "screenshots").mkdir(parents=True)
    base = source.parent

    def picture(match):
        before, src = match.group(1), match.group(2)
        image = base / src
        if not image.is_file():
            sys.exit(f"make-user-guide.py: {source} shows {src}, which is missing")
        (out / src).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(image, out / src)
        attributes = f'src="{html.escape(src)}"'
        double = image.with_name(image.stem + "@2x" + image.suffix)
        if double.is_file():
            shutil.copy2(double, out / pathlib.Path(src).with_name(double.name))
            attributes += f' srcset="{html.escape(str(pathlib.Path(src).with_name(double.name)))} 2x"'
        return "<img " + before + attributes

    body = re.sub(r'<img ([^>]*?)src="([^"]+)"', picture, body)
    (out / "index.html").write_text(PAGE.format(title=html.escape(title), body=body), encoding="utf-8")


if __name__ == "__main__":
    main()
