#!/usr/bin/env python3
"""A local, stateful fake of the skelvane cloud's APIs, served over HTTPS.

Today it serves the computing API: the EC2-style query protocol (form POST to
/api/, signature version 2, XML answers with "item" lists and the Errors/Error
error document), one module per API family under cloud/computing/. A control
surface under /_fake/ that the real API never uses offers fault injection,
delays, out-of-band changes, and JSON dumps of the state and of the request log.

It is written from the wire format alone, apart from the C++ client, so that
a fault in the client's encoder or decoder cannot be cancelled by the same
fault here. Standard library only.

  fakecloud.py --port 0 --cert server.pem --key server.key [--config file.json]

The first line on standard output is "PORT <n>". The server listens on
127.0.0.1 only, and exits by itself when its parent process goes away or its
maximum lifetime has passed.
"""

import os
import sys

# The package sits beside this script. Its byte code goes where PYTHONPYCACHEPREFIX says (the
# tests keep it in the build folder), never into the source tree.
if not sys.pycache_prefix:
    sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cloud import computing, core, devops, dns, mevra, nas, rdb, storage  # noqa: E402

SERVICES = [computing.SERVICE, rdb.SERVICE, dns.SERVICE, mevra.SERVICE, nas.SERVICE,
            devops.SERVICE, devops.RUNNER_SERVICE, storage.SERVICE]

if __name__ == "__main__":
    sys.exit(core.main(SERVICES))
