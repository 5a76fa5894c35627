// Masking of secret values in rendered request and response bodies, for the log only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/runtime/form.h"
#include "sdk/runtime/log_mask.h"

namespace skelvane::sdk::shape {

// A form body with the value of every pair whose member name is in `names` replaced by the
// mask. The member name is the key's last part that is not a list number, so "Password",
// "NetworkInterface.1.Password" and "Password.2" all count as "Password".
std::string MaskForm(std::string_view body, std::span<const char* const> names);

// An XML body with the content of every element named in `names` (local name in any ASCII case,
// as the decoder matches it; any namespace prefix) replaced by the mask; the rest of the text
// stays byte for byte. The element ends where an XML reader ends it: quoted attribute values and
// CDATA sections, comments and instructions inside hide no end. A body cut inside a secret
// element is masked to its end. Linear in the body, whatever stray "<" it holds.
std::string MaskXml(std::string_view body, std::span<const char* const> names);

// The non-empty values that `form` holds under a secret member name (as MaskForm reads names).
std::vector<std::string> SecretFormValues(const form::Values& form,
                                          std::span<const char* const> names);

// How a text is written: plain (an error message, a header), a form, XML or JSON.
enum class BodyKind : std::uint8_t { kText, kForm, kXml, kJson };

// `body` with every one of `values` (longest first, so that a value holding another goes whole)
// replaced by the mask wherever it stands, names and markup included: as written; where the
// body's kind spells it otherwise (XML references, JSON escapes, form escapes), in the text,
// string, attribute value or form part that holds it, which is then written again with the mask
// in place of the value; in a run of XML character data as the reader joins it (CDATA sections
// with their text) and as the log shows it (comments too); and where references or escapes spell
// it outside any of these. `sent` is the kind of the request that sent the values: an answer or
// an error text that quotes the request as it was sent holds them in its escapes (form escapes,
// "+" and "%XX" in either case; JSON string escapes), inside a text of the body's own kind too (a
// JSON request quoted in a JSON string, its escapes escaped again), so they are read as well.
// A page of a proxy or a front end may stand in place of any answer: in every kind, the
// references that XML and HTML write are read too ("&#75;", "&#x4B;", "&#X4B;", and the names
// that HTML gives the characters of ASCII and Latin-1, "&commat;", "&eacute;").
std::string MaskValues(std::string_view body, BodyKind kind, std::span<const std::string> values,
                       BodyKind sent = BodyKind::kText);

// The ways a body of `kind` may write `value`: as it is, and as the kind escapes it (XML
// references in text and in attribute values, JSON string escapes, form escapes). For finding a
// value that a window of the body cuts, where no decoding of the whole is possible.
std::vector<std::string> Spellings(std::string_view value, BodyKind kind);

// Where a window cut out of a text of `kind` may cut one of `values` at its edges, in any spelling
// the kind gives it (XML character references, JSON string escapes, the "<U+0001>" of a JSON
// parse error), a reference or escape cut in two included. CutHead: how many bytes at the start of
// `window` may be the end of a value that began before it; CutTail: how many bytes at its end may
// be the start of one that goes on after it (an escape cut at the end counts, whatever it stands
// for). 0 when none. Quadratic in the longest value, linear in the window.
std::size_t CutHead(std::string_view window, BodyKind kind, std::span<const std::string> values);
std::size_t CutTail(std::string_view window, BodyKind kind, std::span<const std::string> values);

// A window cut out of an XML body whose first bytes may lie inside an element opened before the
// cut: when an end tag of an element named in `names` (as MaskXml matches names) stands in it with
// no start tag of its own before it, everything before that end tag was the secret's content and is
// masked. The rest stays as it is.
std::string MaskXmlCutStart(std::string_view window, std::span<const char* const> names);

// A JSON body with the value of every member named in `names` (at any depth) replaced by the
// mask as a JSON string; keys compare as the decoder reads them (escapes decoded, exact case).
// Works on the text, so a cut-off body is masked too.
std::string MaskJson(std::string_view body, std::span<const char* const> names);

}  // namespace skelvane::sdk::shape
