// Test provider for the framework's end-to-end test. Its "cloud" is a JSON file named by the
// provider's `store` setting (or SKELVANE_TESTPROVIDER_STORE): every plugin process reads and
// writes it, so a test can also edit it to simulate changes made outside Terraform.
//
// skelvane_server      most attribute kinds, blocks, defaults, state function, suppression,
//                      conflicts, timeouts, custom diff, passthrough import
// skelvane_attachment  force-new only (no update), custom importer "SERVER_ID/VOLUME"
// skelvane_item        a small resource for plan timings
// skelvane_server_info data source: looks a server up by name
#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>

#include "framework/cty/number.h"
#include "framework/plugin/serve.h"
#include "framework/schema/grpc_provider.h"
#include "framework/schema/resource_data.h"

namespace skelvane::testprovider {
namespace {

using nlohmann::json;
using schema::Diagnostics;
using schema::ErrorDiag;
using schema::Meta;
using schema::Resource;
using schema::ResourceData;
using schema::Schema;

// The "cloud": a JSON document on disk, read once per process (each Terraform phase is a new
// process) and written back after every change; guarded against the host's concurrent calls.
class Store {
 public:
  explicit Store(std::string path) : path_(std::move(path)) {}

  // Calls fn with the document while the lock is held, so fn must not call Read or With on the
  // same store: the mutex is not recursive. The document is loaded by the first call and then
  // stays in memory, so an edit of the file shows only in a Store that has not loaded it yet.
  template <typename Fn>
  auto Read(Fn fn) {
    std::lock_guard lock(mu_);
    if (!doc_) doc_ = Load();
    return fn(std::as_const(*doc_));
  }

  // Like Read, but fn may change the document, and the whole of it is written back whatever fn
  // returns, a diagnostic included. The write happens before the lock is released. fn has to
  // return a value, since the result is held across the write; callbacks with nothing to report
  // return 0.
  template <typename Fn>
  auto With(Fn fn) {
    std::lock_guard lock(mu_);
    if (!doc_) doc_ = Load();
    auto result = fn(*doc_);
    std::ofstream(path_) << doc_->dump(2);
    return result;
  }

 private:
  // A file that is absent, does not parse or holds something other than an object gives an empty
  // document, not an error: the false argument turns parse exceptions off, and the discarded value
  // that results fails is_object. The tables and the counter are filled in where absent, because
  // callbacks index them without checking, also through Read's const document, where a lookup
  // cannot add a key.
  json Load() const {
    std::ifstream in(path_);
    json doc = in ? json::parse(in, nullptr, false) : json::object();
    if (!doc.is_object()) doc = json::object();
    for (const char* k : {"servers", "attachments", "items"}) {
      if (!doc.contains(k)) doc[k] = json::object();
    }
    if (!doc.contains("seq")) doc["seq"] = 0;
    return doc;
  }
  std::string path_;
  std::mutex mu_;
  // Empty until the first Read or With; mu_ guards it.
  std::optional<json> doc_;
};

// What configure returns as Meta and the callbacks get back through C. The region serves servers
// that set none of their own.
struct Client {
  std::string region;
  std::shared_ptr<Store> store;
};

// Valid for the Meta that NewProvider's configure makes, which is a shared Client.
Client& C(const Meta& m) {
  return *schema::MetaAs<Client>(m);
}

// One counter serves all tables and is kept in the document, so the next process goes on from it:
// with seq at 4, the prefix "srv-" gives "srv-5" and the attachment after it "att-6". Call it
// inside With, or the new count is not written.
std::string NextId(json& doc, const char* prefix) {
  int n = doc["seq"].get<int>() + 1;
  doc["seq"] = n;
  return std::string(prefix) + std::to_string(n);
}

// Null and unknown values both become JSON null and cannot be told apart afterwards. Numbers that
// fit an int64 are stored as integers and others as doubles; whatever is neither a scalar, an
// object nor a map is written as an array.
json ToJson(const cty::Value& v) {
  if (v.IsNull() || !v.IsKnown()) return nullptr;
  const cty::Type& t = v.type();
  switch (t.kind()) {
    case cty::Kind::kString:
      return std::string(v.AsString());
    case cty::Kind::kBool:
      return v.AsBool();
    case cty::Kind::kNumber:
      if (auto i = v.AsInt64()) return *i;
      return *v.AsDouble();
    default:
      break;
  }
  if (t.IsObject() || t.IsMap()) {
    json o = json::object();
    auto vals = v.Elements();
    for (size_t i = 0; i < vals.size(); ++i) {
      // Elements come in the order of the type's attributes or of the map's keys, so one index
      // pairs each value with its name.
      o[t.IsObject() ? t.Attributes()[i].name : v.MapKeys()[i]] = ToJson(vals[i]);
    }
    return o;
  }
  json a = json::array();
  for (const auto& e : v.Elements()) a.push_back(ToJson(e));
  return a;
}

// Works from the JSON alone, with no schema at hand: an array becomes a tuple and an object an
// object value, even where the attribute is a list, set or map. Flatten hands them to Set in that
// form. JSON null becomes a null of dynamic type.
cty::Value FromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::string:
      return cty::StringVal(j.get<std::string>());
    case json::value_t::boolean:
      return cty::BoolVal(j.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return cty::NumberIntVal(j.get<int64_t>());
    case json::value_t::number_float:
      return cty::NumberFloatVal(j.get<double>());
    case json::value_t::array: {
      std::vector<cty::Value> elems;
      for (const auto& e : j) elems.push_back(FromJson(e));
      return cty::TupleVal(std::move(elems));
    }
    case json::value_t::object: {
      std::vector<std::pair<std::string, cty::Value>> attrs;
      for (const auto& [k, e] : j.items()) attrs.emplace_back(k, FromJson(e));
      return cty::ObjectVal(std::move(attrs));
    }
    default:
      return cty::NullVal(cty::Type::Dynamic());
  }
}

// Writes every member of a stored record into the resource data.
Diagnostics Flatten(ResourceData& d, const json& record) {
  for (const auto& [k, v] : record.items()) {
    // Records may hold keys that are no attributes, such as the sent_image that SaveServer adds;
    // they are left out of the resource data.
    if (!d.resource().schema.contains(k)) continue;
    if (auto r = d.Set(k, FromJson(v)); !r) return ErrorDiag("flatten: " + r.error());
  }
  return {};
}

// Opt, Req, Comp and OptComp take the schema by value and return the changed copy, so they can be
// nested inside a schema table.
Schema Opt(Schema s) {
  s.optional = true;
  return s;
}
Schema Req(Schema s) {
  s.required = true;
  return s;
}
Schema Comp(Schema s) {
  s.computed = true;
  return s;
}
Schema OptComp(Schema s) {
  s.optional = s.computed = true;
  return s;
}

// --- skelvane_server ---

std::string ToLower(std::string_view in) {
  std::string s(in);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The attributes that SaveServer copies from the resource data into the record. The create
// callback sets arn, create_timeout and created_as_new itself, and legacy is not stored. A new
// settable attribute has to be listed here to reach the store, and in UpdateServer for a change of
// it alone to be saved.
const char* const kServerSettable[] = {"boot",
                                       "name",
                                       "image",
                                       "size",
                                       "region",
                                       "password",
                                       "token",
                                       "tags",
                                       "security_groups",
                                       "backup",
                                       "backup_window",
                                       "public_ip",
                                       "private_only",
                                       "network_interface",
                                       "rule",
                                       "description"};

// Reads the record of `d`'s ID from `table`; a missing record means the object is gone.
Diagnostics ReadRecord(const char* table, ResourceData& d, const Meta& m) {
  return C(m).store->Read([&](const json& doc) -> Diagnostics {
    const auto& records = doc.at(table);
    auto it = records.find(d.Id());
    if (it == records.end()) {
      // An empty ID without a diagnostic is the Terraform plugin convention for an object that was
      // removed elsewhere, so a refresh succeeds and the next plan can create it again.
      d.SetId("");
      return {};
    }
    return Flatten(d, *it);
  });
}

Diagnostics ReadServer(const Context&, ResourceData& d, const Meta& m) {
  return ReadRecord("servers", d, m);
}

// Copies the settings and then plays the cloud's part by filling in what was left open. Region,
// ip, mac and label are computed attributes, so a value that the configuration lacks is allowed
// there. Create passes an empty record and update the stored one, whose other keys, such as arn,
// are kept.
void SaveServer(ResourceData& d, json& rec, const Client& c) {
  for (const char* k : kServerSettable) rec[k] = ToJson(d.Get(k));
  // The server's own region wins, then the provider's, then jp-1.
  if (rec["region"] == "") rec["region"] = c.region.empty() ? "jp-1" : c.region;
  // The callbacks send the image as configured; this cloud keeps image names in lower case, as
  // the attribute's state function expects, and reports them so.
  if (rec["image"].is_string()) {
    std::string image = rec["image"].get<std::string>();
    // Recorded only when lowering changed the name: "Debian" is kept as "debian" with sent_image
    // "Debian", while "debian" adds no sent_image.
    if (image != ToLower(image)) rec["sent_image"] = image;
    rec["image"] = ToLower(image);
  }
  int n = 0;
  for (auto& nic : rec["network_interface"]) {
    ++n;
    if (nic["ip"].is_null() || nic["ip"] == "") nic["ip"] = "10.0.0." + std::to_string(n);
    nic["mac"] = "02:00:00:00:00:0" + std::to_string(n);
  }
  // With no boot block there is no object here and no label is made up. With one, a server named
  // "web" gets the label "boot-web" unless it has its own.
  if (rec["boot"].is_object() && (rec["boot"]["label"].is_null() || rec["boot"]["label"] == "")) {
    rec["boot"]["label"] = "boot-" + rec["name"].get<std::string>();
  }
}

Diagnostics CreateServer(const Context& ctx, ResourceData& d, const Meta& m) {
  const Client& c = C(m);
  // Taken before the store is entered, so waiting for its lock does not shorten the reported time.
  // Half a minute is added below because the cast to minutes truncates: 9 min 59 s becomes 10 min
  // 29 s and is stored as "10", where the bare cast would give "9". Without a deadline the text is
  // "none".
  auto remaining = ctx.Remaining();
  c.store->With([&](json& doc) {
    std::string id = NextId(doc, "srv-");
    json rec = json::object();
    SaveServer(d, rec, c);
    rec["arn"] = "arn:skelvane:server/" + id;
    // What the callback's deadline was, in whole minutes: shows the configured timeout.
    rec["create_timeout"] = remaining
                                ? std::to_string(std::chrono::duration_cast<std::chrono::minutes>(
                                                     *remaining + std::chrono::seconds(30))
                                                     .count())
                                : "none";
    rec["created_as_new"] = d.IsNewResource();
    doc["servers"][id] = rec;
    d.SetId(id);
    return 0;
  });
  // Reads the new record back the way a refresh does, so that d also holds what was filled in,
  // such as the arn, the addresses and the lower-case image. The call stands outside With because
  // Read takes the same lock.
  return ReadServer(ctx, d, m);
}

Diagnostics UpdateServer(const Context& ctx, ResourceData& d, const Meta& m) {
  const Client& c = C(m);
  Diagnostics diags = c.store->With([&](json& doc) -> Diagnostics {
    auto& servers = doc["servers"];
    // A vanished server is an error here, whereas ReadRecord just clears the ID. The check has to
    // come before the indexing below, which would otherwise add an empty record under the old ID.
    if (!servers.contains(d.Id())) return ErrorDiag("server " + d.Id() + " is gone");
    // The record is rewritten only if one of these changed; a change of legacy alone leaves it as
    // it was. A change of image does not come here, as force_new replaces the server.
    if (d.HasChanges("size", "tags", "network_interface", "rule", "security_groups", "description",
                     "password", "token", "backup", "backup_window", "public_ip", "private_only",
                     "region", "name")) {
      SaveServer(d, servers[d.Id()], c);
    }
    return {};
  });
  if (diags.HasError()) return diags;
  return ReadServer(ctx, d, m);
}

// Erasing an ID that is not in the table removes nothing and raises no error, so deleting a server
// that is already gone succeeds.
Diagnostics DeleteServer(const Context&, ResourceData& d, const Meta& m) {
  C(m).store->With([&](json& doc) { return doc["servers"].erase(d.Id()); });
  d.SetId("");
  return {};
}

Resource Server() {
  Resource r;
  r.description = "A server of the test provider.";
  Schema name = Req(schema::String());
  name.description = "Name, 1 to 20 bytes.";
  // Counts bytes, not characters: a name of seven three-byte characters has 21 bytes and is
  // refused.
  name.validate_func = [](const cty::Value& v, std::string_view key) {
    schema::ValidateResult out;
    const size_t n = v.AsString().size();
    if (n < 1 || n > 20) {
      out.errors.push_back("expected length of " + std::string(key) +
                           " to be in the range (1 - 20), got " + std::string(v.AsString()));
    }
    return out;
  };
  Schema image = Req(schema::String());
  image.force_new = true;
  // State holds the lower-case name, the form the store reports. Were the two to differ, each plan
  // would see a changed image and, because of force_new, want to replace the server.
  image.state_func = [](const cty::Value& v) { return ToLower(v.AsString()); };
  Schema size = Opt(schema::Int());
  size.default_value = cty::NumberIntVal(1);
  Schema password = Opt(schema::String());
  password.sensitive = true;
  Schema token = Opt(schema::String());
  // Tokens that differ only in case or white space count as unchanged: "ab c1" and "ABC1" both
  // become "ABC1".
  token.diff_suppress = [](std::string_view, std::string_view o, std::string_view n,
                           const ResourceData&) {
    auto norm = [](std::string_view s) {
      std::string out;
      for (char c : s) {
        if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(c));
      }
      return out;
    };
    return norm(o) == norm(n);
  };
  Schema public_ip = Opt(schema::Bool());
  // The conflict is declared on this side alone; private_only names none itself.
  public_ip.conflicts_with = {"private_only"};
  Schema backup_window = Opt(schema::String());
  // One-sided: a window needs backup beside it, but backup may be set without a window.
  backup_window.required_with = {"backup"};
  Schema description = Opt(schema::String());
  // Unlike validate_func, this kind of check receives the path of the value and passes it on, so
  // the diagnostic can point at the attribute.
  description.validate_diag_func = [](const cty::Value& v, const cty::Path& p) {
    if (v.AsString().find('\n') != std::string_view::npos) {
      return ErrorDiag("description must be one line", "", p);
    }
    return Diagnostics{};
  };
  Schema legacy = Opt(schema::String());
  legacy.deprecated = "legacy is not used any more";

  // For a block, the nested Resource supplies only a schema; its callbacks stay unset.
  Resource nic;
  nic.schema = {{"network_id", Req(schema::String())},
                {"ip", OptComp(schema::String())},
                {"mac", Comp(schema::String())}};
  Schema nics = Opt(schema::ListOfBlocks(nic));
  // The limit also keeps the number in SaveServer's mac addresses to one digit, which their format
  // needs.
  nics.max_items = 2;
  Resource boot;
  Schema disk_gb = Req(schema::Int());
  // Force-new holds inside a block too: another disk size replaces the whole server.
  disk_gb.force_new = true;
  boot.schema = {{"disk_gb", disk_gb}, {"label", OptComp(schema::String())}};
  Resource rule;
  Schema protocol = Opt(schema::String());
  protocol.default_value = cty::StringVal("tcp");
  rule.schema = {{"port", Req(schema::Int())}, {"protocol", protocol}};

  r.schema = {{"name", name},
              {"image", image},
              {"size", size},
              {"region", OptComp(schema::String())},
              {"arn", Comp(schema::String())},
              {"create_timeout", Comp(schema::String())},
              {"created_as_new", Comp(schema::Bool())},
              {"password", password},
              {"token", token},
              {"tags", Opt(schema::MapOf(schema::String()))},
              {"security_groups", Opt(schema::SetOf(schema::String()))},
              {"backup", Opt(schema::Bool())},
              {"backup_window", backup_window},
              {"public_ip", public_ip},
              {"private_only", Opt(schema::Bool())},
              {"description", description},
              {"legacy", legacy},
              {"network_interface", nics},
              {"rule", Opt(schema::SetOfBlocks(rule))},
              {"boot", Opt(schema::SingleBlock(boot))}};
  r.create = CreateServer;
  r.read = ReadServer;
  r.update = UpdateServer;
  r.del = DeleteServer;
  // The import ID is the store's own, such as srv-1, and is used as given.
  r.importer = schema::ImportPassthrough();
  // Create gets 10 minutes, which create_timeout then shows; operations without a value of their
  // own use the 5 minutes.
  r.timeouts = schema::ResourceTimeouts{.create = std::chrono::minutes(10),
                                        .default_ = std::chrono::minutes(5)};
  // Size may grow but not shrink: 2 to 3 passes, 3 to 2 stops the plan with this message. The
  // lambda relies on both values being whole numbers, which the Int schema asks for.
  r.customize_diff = schema::ValidateChange(
      "size",
      [](const cty::Value& o, const cty::Value& n, const Meta&) -> std::optional<std::string> {
        if (*n.AsInt64() < *o.AsInt64()) {
          return "new size must be greater than or equal to old value " + o.AsNumber().String();
        }
        return std::nullopt;
      });
  return r;
}

// --- skelvane_attachment ---

Diagnostics ReadAttachment(const Context&, ResourceData& d, const Meta& m) {
  return ReadRecord("attachments", d, m);
}

// There is no update callback, which works only while both settable attributes are force_new; one
// that could change in place would need an update.
Resource Attachment() {
  Resource r;
  Schema server = Req(schema::String());
  server.force_new = true;
  Schema volume = Req(schema::String());
  volume.force_new = true;
  r.schema = {{"server_id", server}, {"volume", volume}, {"attached_at", Comp(schema::String())}};
  r.create = [](const Context& ctx, ResourceData& d, const Meta& m) {
    // The look for the server and the insertion share one lock, so no other call in this process
    // can delete the server between them.
    Diagnostics diags = C(m).store->With([&](json& doc) -> Diagnostics {
      const std::string server = d.GetString("server_id");
      if (!doc["servers"].contains(server)) return ErrorDiag("server " + server + " not found");
      std::string id = NextId(doc, "att-");
      // The attached_at text is made from the ID, not from a clock: att-3 gets "tatt-3", which a
      // test can predict.
      doc["attachments"][id] = {
          {"server_id", server}, {"volume", d.GetString("volume")}, {"attached_at", "t" + id}};
      d.SetId(id);
      return {};
    });
    if (diags.HasError()) return diags;
    return ReadAttachment(ctx, d, m);
  };
  r.read = ReadAttachment;
  r.del = [](const Context&, ResourceData& d, const Meta& m) {
    C(m).store->With([&](json& doc) { return doc["attachments"].erase(d.Id()); });
    d.SetId("");
    return Diagnostics{};
  };
  // Finds the stored ID by searching for the pair. The text is split at its first slash, so a
  // volume name may contain more: "srv-1/a/b" means server srv-1 and volume "a/b".
  r.importer = schema::Importer{[](const Context&, ResourceData& d, const Meta& m) {
    const std::string in = d.Id();
    auto slash = in.find('/');
    if (slash == std::string::npos) {
      return ErrorDiag("unexpected format of ID (" + in + "), expected SERVER_ID/VOLUME");
    }
    return C(m).store->Read([&](const json& doc) -> Diagnostics {
      for (const auto& [id, a] : doc.at("attachments").items()) {
        if (a["server_id"] == in.substr(0, slash) && a["volume"] == in.substr(slash + 1)) {
          // From here on d carries the store's ID. With the typed pair left in place,
          // ReadAttachment would find no such record and clear the ID.
          d.SetId(id);
          return {};
        }
      }
      return ErrorDiag("no attachment of volume " + in.substr(slash + 1) + " on server " +
                       in.substr(0, slash));
    });
  }};
  r.timeouts = schema::ResourceTimeouts{.default_ = std::chrono::minutes(5)};
  return r;
}

// --- skelvane_item: a small resource for plan timings ---

Resource Item() {
  // No attribute here is computed, so d already holds everything that is stored, and create and
  // update return without reading the record back.
  Resource r;
  Schema image = Req(schema::String());
  image.force_new = true;
  r.schema = {{"name", Req(schema::String())},
              {"image", image},
              {"size", Opt(schema::Int())},
              {"tags", Opt(schema::MapOf(schema::String()))}};
  r.create = [](const Context&, ResourceData& d, const Meta& m) {
    C(m).store->With([&](json& doc) {
      std::string id = NextId(doc, "item-");
      json rec = json::object();
      for (const char* k : {"name", "image", "size", "tags"}) rec[k] = ToJson(d.Get(k));
      doc["items"][id] = rec;
      d.SetId(id);
      return 0;
    });
    return Diagnostics{};
  };
  r.read = [](const Context&, ResourceData& d, const Meta& m) { return ReadRecord("items", d, m); };
  r.update = [](const Context&, ResourceData& d, const Meta& m) {
    C(m).store->With([&](json& doc) {
      // The image is not copied, since a change of it replaces the item.
      for (const char* k : {"name", "size", "tags"}) doc["items"][d.Id()][k] = ToJson(d.Get(k));
      return 0;
    });
    return Diagnostics{};
  };
  r.del = [](const Context&, ResourceData& d, const Meta& m) {
    C(m).store->With([&](json& doc) { return doc["items"].erase(d.Id()); });
    d.SetId("");
    return Diagnostics{};
  };
  return r;
}

// --- skelvane_server_info ---

Resource ServerInfo() {
  Resource r;
  r.schema = {{"name", Req(schema::String())},
              {"arn", Comp(schema::String())},
              {"size", Comp(schema::Int())}};
  r.read = [](const Context&, ResourceData& d, const Meta& m) {
    return C(m).store->Read([&](const json& doc) -> Diagnostics {
      // The store does not keep names unique, so the first match wins. Keys are visited in text
      // order, where srv-10 comes before srv-2.
      for (const auto& [id, s] : doc.at("servers").items()) {
        if (s["name"] == d.GetString("name")) {
          d.SetId(id);
          (void)d.Set("arn", s["arn"].get<std::string>());
          (void)d.Set("size", s["size"].get<int64_t>());
          return {};
        }
      }
      // An error and not an empty ID as in ReadRecord: a data source cannot be created to fill the
      // gap.
      return ErrorDiag("no server named " + d.GetString("name"));
    });
  };
  return r;
}

std::shared_ptr<const schema::Provider> NewProvider() {
  auto p = std::make_shared<schema::Provider>();
  // The returned function reads the variable when it is called, not here. It keeps only the
  // pointer, so var must outlive the provider, as the string literals below do. A variable set to
  // nothing counts as unset.
  auto env_default = [](const char* var) {
    return [var]() -> std::expected<std::optional<cty::Value>, std::string> {
      const char* v = std::getenv(var);
      if (v == nullptr || *v == '\0') return std::nullopt;
      return cty::StringVal(v);
    };
  };
  Schema region = Opt(schema::String());
  region.default_func = env_default("SKELVANE_TESTPROVIDER_REGION");
  Schema store = Opt(schema::String());
  store.default_func = env_default("SKELVANE_TESTPROVIDER_STORE");
  p->schema = {{"region", region}, {"store", store}};
  p->configure = [](const Context&, ResourceData& d) -> std::expected<Meta, Diagnostics> {
    // The store is optional in the schema because the environment may supply it, so its absence
    // can be judged only here, after the defaults.
    if (d.GetString("store").empty()) {
      return std::unexpected(ErrorDiag("store is not set", "", cty::Path().Attr("store")));
    }
    // Each configuration gets a Store with its own lock and its own copy of the document; the file
    // is not read until the first callback needs it.
    return std::make_shared<Client>(
        Client{d.GetString("region"), std::make_shared<Store>(d.GetString("store"))});
  };
  p->resources.emplace("skelvane_server", Server());
  p->resources.emplace("skelvane_attachment", Attachment());
  p->resources.emplace("skelvane_item", Item());
  p->data_sources.emplace("skelvane_server_info", ServerInfo());
  return p;
}

}  // namespace
}  // namespace skelvane::testprovider

int main() {
  auto provider = skelvane::testprovider::NewProvider();
  // Each server the factory makes shares the one provider, so the schemas are built once. The
  // lambda refers to a local of main, which lives until Serve returns.
  skelvane::plugin::Serve([&] { return skelvane::schema::NewProviderServer(provider); });
}
