// Certificates for TLS tests of the network database, made by openssl in a folder of their own.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "temp_dir.h"

namespace fixture {

// A CA, a server certificate it signed for the address 127.0.0.1 only (not for the name
// localhost), and a second CA that signed nothing the server shows.
class TestCertificates {
  public:
    bool Make(std::string &error) {
        const std::string dir = m_dir.path();
        m_dir.Write("server.ext", "subjectAltName = IP:127.0.0.1\n"
                                  "basicConstraints = CA:FALSE\n"
                                  "keyUsage = critical, digitalSignature, keyEncipherment\n"
                                  "extendedKeyUsage = serverAuth\n");
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string ca =
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign";
        const std::string commands[] = {
            "openssl req -x509 -days 2" + key + ca + " -subj '/CN=HAVLOK test CA' -keyout ca.key -out ca.pem",
            "openssl req -x509 -days 2" + key + ca +
                " -subj '/CN=HAVLOK other CA' -keyout other.key -out other.pem",
            "openssl req -new" + key +
                " -subj '/CN=HAVLOK test server' -keyout server-key.pem -out server.csr",
            "openssl x509 -req -days 2 -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -extfile "
            "server.ext"
            " -out server-cert.pem",
        };
        for (const std::string &command : commands) {
            std::string line = "cd '" + dir + "' && " + command + " >>openssl.log 2>&1";
            if (system(line.c_str()) != 0) {
                std::ifstream log(dir + "/openssl.log");
                std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
                error = "openssl failed (run `make deps`, which installs it): " + command + "\n" + text;
                return false;
            }
        }
        return true;
    }
    std::string Path(const char *name) const { return m_dir.path() + "/" + name; }

  private:
    fixture::TempDir m_dir;
};

} // namespace fixture
