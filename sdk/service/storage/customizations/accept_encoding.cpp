// Response compression negotiation: storage answers come uncompressed ("Accept-Encoding:
// identity"); the gzip mode, which no operation selects, inflates gzip answers itself.
#include <zlib.h>

#include <array>

#include "sdk/service/storage/customizations/storage.h"

namespace skelvane::sdk::storage {
namespace {

using middleware::Call;
using middleware::Next;
using middleware::Phase;

middleware::Step AcceptEncoding(const char* id, const char* value) {
  return {id, [value](Call& call, const Next& next) {
            call.request.Header.Set("Accept-Encoding", value);
            return next(call);
          }};
}

Result<std::string> Gunzip(std::string_view body) {
  z_stream z{};
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate stream.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    return std::unexpected(errors::New("failed to decompress gzip response, inflate unavailable"));
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  std::string out;
  std::array<char, 16384> buf;
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream ended early
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    return std::unexpected(errors::New(std::string("failed to decompress gzip response, ") +
                                       (z.msg ? z.msg : "unexpected EOF")));
  }
  return out;
}

}  // namespace

Status AddAcceptEncodingGzip(middleware::Stack& stack, bool allow_gzip) {
  if (!allow_gzip) {
    return stack.Add(Phase::kFinalize, AcceptEncoding("DisableAcceptEncodingGzip", "identity"),
                     middleware::Position::kBefore);
  }
  if (auto s = stack.Add(Phase::kFinalize, AcceptEncoding("AcceptEncodingGzip", "gzip"),
                         middleware::Position::kBefore);
      !s) {
    return s;
  }
  const middleware::Step decompress{
      "DecompressGzip", [](Call& call, const Next& next) -> Status {
        if (auto s = next(call); !s) return s;
        if (!call.response) {
          return std::unexpected(
              Error(DeserializationError{}, errors::New("unknown response type <nil>")));
        }
        HttpResponse& resp = *call.response;
        const auto enc = resp.Header.Values("Content-Encoding");
        if (enc.empty() || enc.front() != "gzip") return {};
        auto body = Gunzip(resp.Body);
        if (!body) return std::unexpected(body.error());
        resp.Header.Del("Content-Length");
        resp.Body = std::move(*body);
        return {};
      }};
  return stack.Insert(Phase::kDeserialize, decompress, "OperationDeserializer",
                      middleware::Position::kAfter);
}

}  // namespace skelvane::sdk::storage
