#include <boost/asio/ssl/context.hpp>

#include "Tls.h"

namespace http {

namespace {

std::string cause(const boost::system::error_code &error) {
    // OpenSSL's reason alone ("no start line"), without its library's prefix.
    std::string text = error.message();
    if (const auto colon = text.rfind(':'); colon != std::string::npos && colon + 2 < text.size())
        text = text.substr(colon + 1);
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    return text;
}

} // namespace

std::string tlsProblem(const Tls &tls) {
    namespace ssl = boost::asio::ssl;
    boost::system::error_code error;
    // A key with a passphrase is refused rather than asked for on the terminal.
    const auto noPassphrase = [](std::size_t, ssl::context::password_purpose) { return std::string(); };
    if (tls.certificate.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return tls.certificateFile + " (--http-cert) holds no PEM certificate (no -----BEGIN CERTIFICATE----- line)";
    ssl::context certificates(ssl::context::tls_server);
    certificates.set_password_callback(noPassphrase);
    if (certificates.use_certificate_chain(boost::asio::buffer(tls.certificate), error); error)
        return tls.certificateFile + " (--http-cert) holds a certificate that cannot be read (" + cause(error) + ")";
    if (tls.key.find("PRIVATE KEY-----") == std::string::npos)
        return tls.keyFile + " (--http-key) holds no PEM private key (no -----BEGIN PRIVATE KEY----- line)";
    if (tls.key.find("ENCRYPTED") != std::string::npos)
        return tls.keyFile + " (--http-key) holds a key with a passphrase: write it without one (openssl pkey -in " +
               tls.keyFile + " -out KEY), readable by the server alone";
    ssl::context keys(ssl::context::tls_server);
    keys.set_password_callback(noPassphrase);
    if (keys.use_private_key(boost::asio::buffer(tls.key), ssl::context::pem, error); error)
        return tls.keyFile + " (--http-key) holds a private key that cannot be read (" + cause(error) + ")";
    if (certificates.use_private_key(boost::asio::buffer(tls.key), ssl::context::pem, error); error)
        return "the key in " + tls.keyFile + " (--http-key) is not the key of the certificate in " +
               tls.certificateFile + " (--http-cert)";
    return {};
}

} // namespace http
