// The bytes of an HTTP/1.1 request as the fallback transport writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

// Keeps ! # $ % & ' ( ) * + , - . / 0-9 : ; = ? @ A-Z [ ] _ a-z ~ and writes every other byte as
// '%' and two upper-case hexadecimal digits.
std::string escapeRequestTarget(std::string_view target);

// Request line, Host (IPv6 literals in brackets, ":port" unless 443), User-Agent, the header lines,
// Content-Type when given, Content-Length for a body or a POST, PUT or PATCH, the empty line, the body.
std::string buildRequestText(std::string_view method, std::string_view target, std::string_view host, uint16_t port,
                             std::string_view headerLines, std::string_view contentType, std::string_view body);

// Methods that may be sent again when a reused connection turned out dead before any answer.
bool isIdempotentMethod(std::string_view method);

}  // namespace net
