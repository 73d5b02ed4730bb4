#include "corvane/runtime/TransportError.h"

#include "corvane/base/Text.h"

namespace corvane {

std::string_view transportErrorKindName(TransportError::Kind kind) {
    using K = TransportError::Kind;
    switch (kind) {
        case K::timedOut: return "timedOut";
        case K::cannotConnectToHost: return "cannotConnectToHost";
        case K::networkConnectionLost: return "networkConnectionLost";
        case K::notConnectedToInternet: return "notConnectedToInternet";
        case K::dnsLookupFailed: return "dnsLookupFailed";
        case K::secureConnectionFailed: return "secureConnectionFailed";
        case K::cannotFindHost: return "cannotFindHost";
        case K::internationalRoamingOff: return "internationalRoamingOff";
        case K::badServerResponse: return "badServerResponse";
        case K::other: return "other";
    }
    return "other";
}

std::string TransportError::description() const {
    switch (kind) {
        case Kind::timedOut: return "请求超时。";
        case Kind::cannotConnectToHost: return "无法连接到服务器。";
        case Kind::networkConnectionLost: return "网络连接已中断。";
        case Kind::notConnectedToInternet: return "网络未连接。";
        case Kind::dnsLookupFailed: return "域名解析失败。";
        case Kind::secureConnectionFailed: return "无法建立安全连接。";
        case Kind::cannotFindHost: return "找不到指定的服务器。";
        case Kind::internationalRoamingOff: return "国际漫游已关闭。";
        case Kind::badServerResponse: return "服务器响应无效。";
        case Kind::other: break;
    }
    return message.empty() ? "网络请求失败。" : "网络请求失败：" + message;
}

std::string TransportError::debugDescription() const {
    return "TransportError." + std::string(transportErrorKindName(kind)) + "(code: " + std::to_string(code) +
           ", message: " + text::debugQuoted(message) + ")";
}

}  // namespace corvane
