// The client library, loaded at run time: every function the backend calls is found, the process
// shares one load whichever thread asks first, and a missing or wrong library says what to install.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "storage/mariadb_connection.h"
#include "storage/mariadb_library.h"

TEST(MariaDBLibrary, LoadsEveryFunctionOnceForTheWholeProcess) {
    CRPG_MariaDBLibrary library(CRPG_MariaDBLibrary::kFileName);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    EXPECT_EQ(library.Error(), "");
    const MariaDBFunctions &api = library.Api();
#define HAVLOK_EXPECT_FOUND(name) EXPECT_NE(api.name, nullptr) << #name;
    HAVLOK_MARIADB_FUNCTIONS(HAVLOK_EXPECT_FOUND)
#undef HAVLOK_EXPECT_FOUND
    // The pointers reach the library, not a stand-in: it makes a handle and names its TLS state.
    MYSQL *handle = api.mysql_init(nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(api.mysql_get_ssl_cipher(handle), nullptr);
    api.mysql_close(handle);

    // Threads that ask at the same moment get the same library.
    std::vector<const CRPG_MariaDBLibrary *> seen(8);
    std::vector<std::string> errors(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = CRPG_MariaDBLibrary::Shared(errors[i]); });
    for (std::thread &thread : threads)
        thread.join();
    std::set<const CRPG_MariaDBLibrary *> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    ASSERT_NE(seen[0], nullptr) << errors[0];
    EXPECT_TRUE(seen[0]->Loaded());
    for (const std::string &error : errors)
        EXPECT_EQ(error, "");
}

TEST(MariaDBLibrary, AMissingOrWrongLibrarySaysWhatToInstall) {
    struct Case {
        const char *file;
        std::string error; // the loader's words follow
    } cases[] = {
        {"libmariadb-absent.so.3",
         "libmariadb-absent.so.3 could not be loaded (install the package libmariadb3, libmariadb3:i386 for "
         "a 32-bit server): libmariadb-absent.so.3: cannot open shared object file"},
        // A library that is there but is no client library.
        {"libz.so.1",
         "libz.so.1 is not the client library the network database needs: it has no mysql_server_init "
         "(install the package libmariadb3, libmariadb3:i386 for a 32-bit server): "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        CRPG_MariaDBLibrary library(c.file);
        EXPECT_FALSE(library.Loaded());
        EXPECT_EQ(library.Error().substr(0, c.error.size()), c.error);
        EXPECT_EQ(library.Api().mysql_init, nullptr);

        // A connection on it refuses with the same words and touches nothing.
        CRPG_MariaDBConnection connection(library);
        MariaDBSettings settings;
        settings.database = settings.user = "havlok";
        EXPECT_FALSE(connection.Connect(settings));
        EXPECT_EQ(connection.Error(), library.Error());
        EXPECT_FALSE(connection.Connected());
        EXPECT_FALSE(connection.Lost());
        EXPECT_FALSE(connection.Execute("SELECT 1"));
        EXPECT_TRUE(connection.Lost());
    }
}
