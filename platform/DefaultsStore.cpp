#include "platform/DefaultsStore.h"

#include <sys/stat.h>

#include <QByteArray>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

#include "corvane/base/BoundedJson.h"
#include "corvane/base/Clock.h"
#include "corvane/base/Logger.h"
#include "platform/AtomicWrite.h"
#include "platform/ConfigFolder.h"
#include "platform/FileContents.h"

namespace pimo::platform {

using nlohmann::json;

namespace {

const corvane::Logger& logger() {
    static const corvane::Logger log("com.kestrow.pimo", "defaults");
    return log;
}

constexpr const char* kDateTag = "$date";
constexpr const char* kDataTag = "$data";

json encode(const DefaultsValue& value) {
    struct Encoder {
        json operator()(bool v) const { return v; }
        json operator()(std::int64_t v) const { return v; }
        json operator()(double v) const { return std::isfinite(v) ? json(v) : json(nullptr); }
        json operator()(const std::string& v) const { return v; }
        json operator()(corvane::Date v) const { return {{kDateTag, v.secondsSinceReferenceDate}}; }
        json operator()(const Data& v) const {
            const QByteArray bytes(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
            return {{kDataTag, bytes.toBase64().toStdString()}};
        }
    };
    return std::visit(Encoder{}, value);
}

std::optional<DefaultsValue> decode(const json& stored) {
    switch (stored.type()) {
        case json::value_t::boolean: return stored.get<bool>();
        case json::value_t::number_integer: return stored.get<std::int64_t>();
        case json::value_t::number_unsigned:
            if (stored.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return stored.get<std::int64_t>();
        case json::value_t::number_float: return stored.get<double>();
        case json::value_t::string: return stored.get<std::string>();
        case json::value_t::object: break;
        default: return std::nullopt;
    }
    if (stored.size() != 1) return std::nullopt;
    if (auto date = stored.find(kDateTag); date != stored.end() && date->is_number()) {
        return corvane::Date{date->get<double>()};
    }
    if (auto data = stored.find(kDataTag); data != stored.end() && data->is_string()) {
        const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data->get<std::string>()),
                                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!result) return std::nullopt;
        return Data(result.decoded.begin(), result.decoded.end());
    }
    return std::nullopt;
}

void setAside(const std::filesystem::path& file) {
    const auto stamp = static_cast<long long>(corvane::SystemClock::shared().now().unixSeconds());
    std::filesystem::path aside;
    std::error_code ec;
    for (int n = 0; aside.empty() || std::filesystem::exists(aside, ec); ++n) {
        aside = file;
        aside += ".corrupt-" + std::to_string(stamp) + (n ? "-" + std::to_string(n) : "");
    }
    std::filesystem::rename(file, aside, ec);
    logger().error("defaults file " + file.string() + " cannot be parsed; " +
                   (ec ? "it could not be moved aside: " + ec.message() : "moved to " + aside.string()));
}

json load(const std::filesystem::path& file) {
    auto contents = readFileContents(file);
    if (!contents) {
        if (!contents.error().isFileNotFound()) {
            logger().error("defaults file " + file.string() +
                           " cannot be read: " + contents.error().localizedDescription);
        }
        return json::object();
    }
    json parsed = corvane::bounded_json::parse(contents.value());
    if (parsed.is_object()) return parsed;
    setAside(file);
    return json::object();
}

}  // namespace

struct DefaultsStore::State {
    std::optional<std::filesystem::path> file;
    json values = json::object();
};

DefaultsStore::DefaultsStore() : state_(std::make_unique<State>()) {}

DefaultsStore::DefaultsStore(std::filesystem::path file) : state_(std::make_unique<State>()) {
    state_->values = load(file);
    state_->file = std::move(file);
}

DefaultsStore::~DefaultsStore() = default;

std::filesystem::path DefaultsStore::standardFilePath() { return pimoConfigFolder() / "defaults.json"; }

std::optional<DefaultsValue> DefaultsStore::value(std::string_view key) const {
    std::lock_guard guard(mutex_);
    const auto it = state_->values.find(key);
    if (it == state_->values.end()) return std::nullopt;
    return decode(*it);
}

bool DefaultsStore::set(std::string_view key, DefaultsValue value) {
    std::lock_guard guard(mutex_);
    state_->values[std::string(key)] = encode(value);
    return persistLocked();
}

bool DefaultsStore::remove(std::string_view key) {
    std::lock_guard guard(mutex_);
    if (state_->values.erase(std::string(key)) == 0) return true;
    return persistLocked();
}

bool DefaultsStore::persistLocked() {
    if (!state_->file) return true;
    const std::filesystem::path& file = *state_->file;
    std::error_code ec;
    if (std::filesystem::create_directories(file.parent_path(), ec)) ::chmod(file.parent_path().c_str(), 0700);
    const std::string text = state_->values.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (auto written = writeFileAtomically(file, text, {.mode = 0600}); !written) {
        logger().error("defaults file " + file.string() +
                       " cannot be written: " + written.error().localizedDescription);
        return false;
    }
    return true;
}

}  // namespace pimo::platform
