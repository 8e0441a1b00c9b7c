// The netrc reader: entries in file order, and its line-numbered failures.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netrc/netrc.h"
#include "support/run_process.h"

namespace orvik::netrc {
namespace {

struct Entry {
    std::string machine;
    bool isDefault;
    std::string login;
    std::string password;
    std::string account;
    friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<Entry> plain(const std::vector<NetrcEntry>& entries) {
    std::vector<Entry> out;
    for (const auto& e : entries) out.push_back({e.machine, e.isDefault, e.login, e.password, e.account});
    return out;
}

TEST(Netrc, ReadsEntriesInFileOrder) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Entry> entries;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"one line",
         "machine host login alice password s3cret account acme",
         {{"host", false, "alice", "s3cret", "acme"}}},
        {"spread over lines with tabs",
         "machine\thost:4000\n  login alice\n\n  password\n s3cret\nmachine other login bob\n",
         {{"host:4000", false, "alice", "s3cret", ""}, {"other", false, "bob", "", ""}}},
        {"default last",
         "machine a login x\ndefault login anon password guest\n",
         {{"a", false, "x", "", ""}, {"", true, "anon", "guest", ""}}},
        {"comments", "# all mine\nmachine a # the server\nlogin x #old\npassword p\n", {{"a", false, "x", "p", ""}}},
        {"comment-like value", "machine a password #hash\n", {{"a", false, "", "#hash", ""}}},
        {"macro skipped up to the empty line",
         "machine a login x\nmacdef init\ncd /tmp\nlogin nobody\n\nmachine b login y\n",
         {{"a", false, "x", "", ""}, {"b", false, "y", "", ""}}},
        {"macro at the end", "machine a\nmacdef init\nput x\n", {{"a", false, "", "", ""}}},
        {"value missing at the end", "machine a login", {{"a", false, "", "", ""}}},
        {"crlf lines", "machine a\r\nlogin x\r\n", {{"a", false, "x", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = parseNetrc(c.text);
        ASSERT_TRUE(entries) << entries.error().message;
        EXPECT_EQ(plain(*entries), c.entries);
    }
}

TEST(Netrc, FailuresNameTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"default login a\n\nmachine b\n", "line 3: default token must appear after all machine tokens"},
        {"default\ndefault\n", "line 2: multiple default token"},
        {"login alice\n", "line 1: unexpected token login "},
        {"machine a login x\n login y\n", "line 2: unexpected token login "},
        {"password p\n", "line 1: unexpected token password"},
        {"machine a password p password q\n", "line 1: unexpected token password"},
        {"machine a\n\n\naccount x account y\n", "line 4: unexpected token account"},
        {"account x\n", "line 1: unexpected token account"},
        {"machine a\nport 21\n", "line 2: keyword expected; got port"},
        {"# only a comment\nMachine a\n", "line 2: keyword expected; got Machine"},
        {"machine a\nmacdef m\nbody\n\nbogus\n", "line 5: keyword expected; got bogus"},
        // What follows a password may be the rest of it: never shown.
        {"machine a login x password my secret\n", "line 1: keyword expected; got a word after password (not shown)"},
        {"machine a password p\nsecret\n", "line 2: keyword expected; got a word after password (not shown)"},
        {"machine a login password secret\n", "line 1: keyword expected; got a word after password (not shown)"},
        {"machine a password p # note\nbogus\n", "line 2: keyword expected; got bogus"},
    };
    for (const auto& [text, failure] : cases) {
        auto entries = parseNetrc(text);
        ASSERT_FALSE(entries) << text;
        EXPECT_EQ(entries.error().message, failure);
    }
}

TEST(Netrc, LookupIsExactThenDefault) {
    auto entries = parseNetrc(
        "machine host login first\n"
        "machine host login second\n"
        "machine Other login cased\n"
        "machine host:4000 login ported\n"
        "default login fallback\n");
    ASSERT_TRUE(entries);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"host", "first"},  {"host:4000", "ported"},   {"other", "fallback"},
        {"Other", "cased"}, {"host:4001", "fallback"}, {"", "fallback"},
    };
    for (const auto& [host, login] : cases) {
        const NetrcEntry* entry = findNetrcEntry(*entries, host);
        ASSERT_NE(entry, nullptr) << host;
        EXPECT_EQ(entry->login, login) << host;
    }
    auto noDefault = parseNetrc("machine host login first\n");
    ASSERT_TRUE(noDefault);
    EXPECT_EQ(findNetrcEntry(*noDefault, "host:80"), nullptr);
}

// The same file read by Python's netrc module, an independent reader.
TEST(Netrc, AgreesWithAnIndependentReader) {
    const std::string text =
        "# sample\n"
        "machine host:4000 login alice password s3cret\n"
        "machine other\n"
        "\tlogin bob account acme # trailing comment\n"
        "\tpassword p@ss#word\n"
        "macdef init\n"
        "cd /tmp\n"
        "machine fake login fake\n"
        "\n"
        "default login anon password guest\n";
    const char* script =
        "import json, netrc, sys, tempfile\n"
        "with tempfile.NamedTemporaryFile('w', suffix='.netrc') as f:\n"
        "    f.write(sys.stdin.read()); f.flush()\n"
        "    hosts = netrc.netrc(f.name).hosts\n"
        "for name in sorted(hosts):\n"
        "    login, account, password = hosts[name]\n"
        "    print(name, login, account, password, sep='|')\n";
    const auto python = orvik::testing::runProcess({"python3", "-c", script}, text);
    if (python.status != 0) GTEST_SKIP() << "python3 unavailable: " << python.err;

    auto entries = parseNetrc(text);
    ASSERT_TRUE(entries) << entries.error().message;
    std::vector<std::string> ours;
    for (const NetrcEntry& e : *entries) {
        ours.push_back((e.isDefault ? std::string("default") : e.machine) + "|" + e.login + "|" + e.account + "|" +
                       e.password);
    }
    std::sort(ours.begin(), ours.end());
    std::string expected;
    for (const std::string& line : ours) expected += line + "\n";
    EXPECT_EQ(python.out, expected);
}

TEST(Netrc, UnreadableFileFails) {
    auto entries = readNetrc("/nonexistent/netrc", std::chrono::steady_clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(entries);
    EXPECT_NE(entries.error().message.find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace orvik::netrc
