"""L:CAROOTS: the extra root certificates the program adds to the system's store, as PEM text.

The list names certificate files of Debian's ca-certificates, one a line (relative paths are taken
from /usr/share/ca-certificates); '#' starts a comment.
"""

import base64
import os
import re

from errors import AssetError

STORE = "/usr/share/ca-certificates"
PEM = re.compile(r"-----BEGIN CERTIFICATE-----\s*([A-Za-z0-9+/=\s]+?)-----END CERTIFICATE-----")


def sources(list_path):
    out = []
    with open(list_path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                out.append(line if os.path.isabs(line) else os.path.join(STORE, line))
    return out


def build(list_path):
    blocks = []
    for path in sources(list_path):
        try:
            with open(path, encoding="ascii") as f:
                text = f.read()
        except OSError as e:
            raise AssetError(f"{path}: {e.strerror} (install ca-certificates: tools/setup.sh)") from e
        certs = PEM.findall(text)
        if len(certs) != 1:
            raise AssetError(f"{path}: expected one PEM certificate, found {len(certs)}")
        body = "".join(certs[0].split())
        try:
            der = base64.b64decode(body, validate=True)
        except ValueError as e:
            raise AssetError(f"{path}: the certificate is not valid Base64") from e
        if not der or der[0] != 0x30:
            raise AssetError(f"{path}: not a DER certificate")
        lines = [body[i:i + 64] for i in range(0, len(body), 64)]
        blocks.append("-----BEGIN CERTIFICATE-----\n" + "\n".join(lines) + "\n-----END CERTIFICATE-----\n")
    if not blocks:
        raise AssetError(f"{list_path}: no certificates")
    return "".join(blocks).encode("ascii")
