#!/usr/bin/env node
// Signature Version 4a against an independent signer from the npm registry
// (@smithy/signature-v4a, pinned by package-lock.json beside this file).
//
// A 4a signature is randomised, so the two signatures of one request never match. Instead:
// the client's signer (sign_requests) signs a table of requests and prints, for each, the
// request as it goes out, the string it signed and the public key of the key it derived. The
// independent signer signs the same request at the same time. Then:
//   - the credential and the signed header list of both "Authorization" headers agree;
//   - the client's signature verifies with its public key over its string to sign;
//   - the independent signature verifies with the client's public key over the client's
//     string to sign, which holds only if both derived the same key from the access key pair
//     and built the same canonical request.
//
//   node sigv4a_crosscheck.cjs <sign_requests executable> <directory holding node_modules>

"use strict";
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { execFileSync } = require("node:child_process");
const path = require("node:path");

const [signRequests, modules] = process.argv.slice(2);
const { SignatureV4a } = require(path.join(modules, "node_modules", "@smithy", "signature-v4a"));

const TIME = 1709618828; // 2024-03-05T06:07:08Z
const KEYS = { access: "AKIDEXAMPLE", secret: "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY" };

// Requests with and without bodies, session tokens, region sets, ports and queries that need care.
const CASES = [
  { name: "bucket versioning", method: "PUT", url: "https://bucket.storage.localhost/?versioning",
    headers: [["Content-Type", "application/xml"]],
    body: "<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>",
    regions: ["eu-1"], service: "s3" },
  { name: "listing with a query to sort and escape", method: "GET",
    url: "https://bucket.storage.localhost:443/?prefix=a%20b%2Fc&list-type=2&delimiter=%2F&a=2&a=1",
    headers: [], body: "", regions: ["*"], service: "s3" },
  { name: "session token, several regions, a value with blanks", method: "POST",
    url: "https://mrap.accesspoint.localhost:8443/key/part?uploads",
    headers: [["X-Custom", "  a   b  "], ["X-Amz-Meta-Owner", "me"]], body: "x".repeat(3000),
    regions: ["eu-1", "eu-2"], service: "s3", token: "SESSION/TOKEN+=" },
];

function sha256Class() {
  return class {
    constructor(secret) {
      this.h = secret ? crypto.createHmac("sha256", Buffer.from(secret)) : crypto.createHash("sha256");
    }
    update(data) { this.h.update(typeof data === "string" ? Buffer.from(data) : data); }
    async digest() { return new Uint8Array(this.h.digest()); }
  };
}

function parseAuthorization(value) {
  const m = /^AWS4-ECDSA-P256-SHA256 Credential=([^,]+), SignedHeaders=([^,]+), Signature=([0-9a-f]+)$/.exec(value);
  assert.ok(m, `not a Signature Version 4a header: ${value}`);
  return { credential: m[1], signedHeaders: m[2], signature: m[3] };
}

function publicKey(hex) {
  const point = Buffer.from(hex, "hex");
  assert.equal(point.length, 65);
  assert.equal(point[0], 4);
  return crypto.createPublicKey({
    format: "jwk",
    key: { kty: "EC", crv: "P-256", x: point.subarray(1, 33).toString("base64url"),
           y: point.subarray(33).toString("base64url") },
  });
}

function verify(key, stringToSign, signatureHex) {
  return crypto.verify("sha256", Buffer.from(stringToSign), { key, dsaEncoding: "der" },
                       Buffer.from(signatureHex, "hex"));
}

async function independentSignature(c, ours) {
  // The request as the client sends it (default port dropped, query in canonical form), without
  // what the signer itself adds.
  const url = new URL(ours.url);
  const query = {};
  for (const [k, v] of url.searchParams) {
    query[k] = k in query ? [].concat(query[k], v) : v;
  }
  const headers = {};
  for (const [name, value] of c.headers) headers[name.toLowerCase()] = value;
  if (c.body.length > 0) headers["content-length"] = String(Buffer.byteLength(c.body));
  headers["host"] = url.host;
  const signer = new SignatureV4a({
    credentials: { accessKeyId: KEYS.access, secretAccessKey: KEYS.secret, sessionToken: c.token },
    region: c.regions.join(","), service: c.service, sha256: sha256Class(), uriEscapePath: true,
    applyChecksum: false,
  });
  const signed = await signer.sign({
    method: c.method, protocol: url.protocol, hostname: url.hostname,
    port: url.port ? Number(url.port) : undefined, path: decodeURIComponent(url.pathname),
    query, headers, body: c.body,
  }, { signingDate: new Date(TIME * 1000) });
  return parseAuthorization(signed.headers["authorization"] || signed.headers["Authorization"]);
}

async function main() {
  const input = CASES.map((c) => ({ ...KEYS, token: "", time: TIME, ...c }));
  const outputs = JSON.parse(execFileSync(signRequests, { input: JSON.stringify(input) }));
  assert.equal(outputs.length, CASES.length);
  let failures = 0;
  for (const [i, c] of CASES.entries()) {
    const ours = outputs[i];
    try {
      const header = ours.headers.find(([n]) => n.toLowerCase() === "authorization");
      assert.ok(header, "no Authorization header");
      const mine = parseAuthorization(header[1]);
      const key = publicKey(ours.public_key);
      assert.ok(verify(key, ours.string_to_sign, mine.signature), "our signature does not verify");
      assert.ok(!verify(key, ours.string_to_sign + "x", mine.signature), "a changed text verifies");
      const theirs = await independentSignature(c, ours);
      assert.equal(mine.credential, theirs.credential);
      assert.equal(mine.signedHeaders, theirs.signedHeaders);
      assert.ok(verify(key, ours.string_to_sign, theirs.signature),
                "the independent signature does not verify over our string to sign with our key");
      console.log(`ok   ${c.name}`);
    } catch (err) {
      failures++;
      console.log(`FAIL ${c.name}: ${err.message}`);
    }
  }
  process.exit(failures ? 1 : 0);
}

main().catch((err) => { console.error(err); process.exit(1); });
