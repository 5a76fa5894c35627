// Starts s3rver, a fake S3-compatible server we did not write, on a loopback port with a
// directory of its own; prints the port, then serves until the process named by the second
// argument is gone.
'use strict';
const S3rver = require('s3rver');

const [directory, parent] = [process.argv[2], Number(process.argv[3])];
const server = new S3rver({ address: '127.0.0.1', port: 0, directory, silent: true });
server.run().then(({ port }) => {
  process.stdout.write(`${port} ${process.pid}\n`);
  setInterval(() => {
    try {
      process.kill(parent, 0);
    } catch {
      server.close().finally(() => process.exit(0));
    }
  }, 300);
}, err => {
  process.stderr.write(`s3rver did not start: ${err}\n`);
  process.exit(1);
});
