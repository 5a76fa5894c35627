// Checks Signature Version 4 requests with aws4, a signer we did not write: reads a JSON list of
// requests on standard input ({method, host, path, headers, body64, secret}), signs each one's
// method, path, signed headers, date and payload again, and prints one line per request: "ok"
// or what differs.
'use strict';
const aws4 = require('aws4');
const crypto = require('crypto');

function check(req) {
const body = Buffer.from(req.body64, 'base64');
const header = name => {
  const key = Object.keys(req.headers).find(k => k.toLowerCase() === name);
  return key === undefined ? undefined : req.headers[key];
};
const auth = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, SignedHeaders=([^,]+), Signature=([0-9a-f]{64})$/
  .exec(header('authorization') || '');
if (!auth) return `malformed Authorization: ${header('authorization')}`;
const [, access, , region, service, signedHeaders, signature] = auth;
// Exactly the headers the request says it signed, host among them.
const headers = {};
for (const name of signedHeaders.split(';')) {
  headers[name] = name === 'host' ? req.host : header(name);
}
const signer = new aws4.RequestSigner({
  method: req.method, host: req.host, path: req.path, headers, body,
  service, region, doNotModifyHeaders: true,
}, { accessKeyId: access, secretAccessKey: req.secret });
signer.datetime = header('x-amz-date');
const problems = [];
if (signer.signedHeaders() !== signedHeaders) {
  problems.push(`signed headers ${signedHeaders}, aws4 ${signer.signedHeaders()}`);
}
if (header('x-amz-content-sha256') !== crypto.createHash('sha256').update(body).digest('hex')) {
  problems.push('X-Amz-Content-Sha256 is not the hash of the body');
}
const expected = signer.signature();
if (expected !== signature) {
  problems.push(`signature differs; aws4's canonical request: ${JSON.stringify(signer.canonicalString())}`);
}
return problems.length ? problems.join('; ') : 'ok';
}

for (const req of JSON.parse(require('fs').readFileSync(0, 'utf8'))) console.log(check(req));
