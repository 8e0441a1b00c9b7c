#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/option_table.h"

namespace orvik::cli {
namespace {

Result<Options> parse(std::vector<std::string> args) { return parseCommandLine(args); }

TEST(OptionParser, DefaultsWithoutArguments) {
    const Result<Options> options = parse({});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->format, "plist");
    EXPECT_EQ(options->certPassword, "wokra58");
    EXPECT_FALSE(options->help);
    EXPECT_FALSE(options->verbose);
    EXPECT_TRUE(options->url.empty());
    EXPECT_TRUE(options->words.empty());
}

TEST(OptionParser, FailureMessages) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-nope"}, "flag provided but not defined: -nope"},
        {{"--nope=1"}, "flag provided but not defined: -nope"},
        {{"-verbose", "-Verbose"}, "flag provided but not defined: -Verbose"},
        {{"---verbose"}, "bad flag syntax: ---verbose"},
        {{"-=x"}, "bad flag syntax: -=x"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"-verbose=maybe"}, "invalid boolean value \"maybe\" for -verbose: parse error"},
        {{"-h="}, "invalid boolean value \"\" for -h: parse error"},
        {{"-legal=yes"}, "invalid boolean value \"yes\" for -legal: parse error"},
        {{"-url"}, "flag needs an argument: -url"},
        {{"-verbose", "--u"}, "flag needs an argument: -u"},
        {{"-format"}, "flag needs an argument: -format"},
        // An unknown option fails even when help was asked for before it.
        {{"-help", "-bogus"}, "flag provided but not defined: -bogus"},
    };
    for (const Case& c : cases) {
        const Result<Options> options = parse(c.args);
        ASSERT_FALSE(options) << c.args[0];
        EXPECT_EQ(options.error().message, c.message);
    }
}

TEST(OptionParser, FailuresQuoteABoundedExcerptOfTheWord) {
    const std::string big(100000, 'x');
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-" + big}, std::vector<std::string>{"---" + big},
          std::vector<std::string>{"-verbose=" + big}}) {
        const Result<Options> options = parse(args);
        ASSERT_FALSE(options);
        EXPECT_LT(options.error().message.size(), 600u) << options.error().message.substr(0, 80);
        EXPECT_NE(options.error().message.find("..."), std::string::npos);
    }
}

TEST(OptionParser, BooleanSpellings) {
    for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
        const Result<Options> options = parse({std::string("-verbose=") + yes});
        ASSERT_TRUE(options) << yes;
        EXPECT_TRUE(options->verbose) << yes;
    }
    for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
        const Result<Options> options = parse({"-verbose", std::string("--verbose=") + no});
        ASSERT_TRUE(options) << no;
        EXPECT_FALSE(options->verbose) << no;
    }
    // A boolean never takes the next word: "false" is the first request word.
    const Result<Options> options = parse({"-verbose", "false"});
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->verbose);
    EXPECT_EQ(options->words, std::vector<std::string>{"false"});
}

TEST(OptionParser, TextValuesShortAndLongNames) {
    const Result<Options> options = parse({"-u", "zun://a:1", "--url=zun://b:2", "-format", "-json",
                                           "-file-configuration", "x", "-to-file-configuration=", "-netrc", "--",
                                           "-client-key=k=v", "-server-certificate", "s.pem", "-cert-password", "pw"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->url, "zun://b:2");         // the later occurrence wins
    EXPECT_EQ(options->format, "-json");          // the next word, whatever it looks like
    EXPECT_EQ(options->toFileConfiguration, "");  // the joined empty value wins over "x"
    EXPECT_EQ(options->netrc, "--");
    EXPECT_EQ(options->clientKey, "k=v");  // split at the first '='
    EXPECT_EQ(options->serverCertificate, "s.pem");
    EXPECT_EQ(options->certPassword, "pw");
    EXPECT_TRUE(options->words.empty());

    const Result<Options> shortNames = parse({"-h", "-v", "--help=false"});
    ASSERT_TRUE(shortNames);
    EXPECT_FALSE(shortNames->help);
    EXPECT_TRUE(shortNames->version);
}

TEST(OptionParser, WhereOptionsEnd) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> words;
        bool verbose;
    };
    const std::vector<Case> cases = {
        {{"--", "-verbose"}, {"-verbose"}, false},
        {{"-verbose", "--", "--", "a"}, {"--", "a"}, true},
        {{"-", "-verbose"}, {"-", "-verbose"}, false},
        {{"build.version", "-verbose"}, {"build.version", "-verbose"}, false},
        {{"-verbose", "k=v", "-x"}, {"k=v", "-x"}, true},
        {{"", "-verbose"}, {"", "-verbose"}, false},
    };
    for (const Case& c : cases) {
        const Result<Options> options = parse(c.args);
        ASSERT_TRUE(options) << c.args[0];
        EXPECT_EQ(options->words, c.words) << c.args[0];
        EXPECT_EQ(options->verbose, c.verbose) << c.args[0];
    }
}

TEST(UsageText, ByteForByte) {
    const std::string expected =
        "Usage of ./bin/orvik:\n"
        "  -as-file-configuration\n"
        "    \tUse file configuration to apply requests without responses (macOS only).\n"
        "  -authenticate-on-connect\n"
        "    \tAuthenticate after connecting before requests.\n"
        "  -browse\n"
        "    \tList clients in the local DNS Service Discovery (dnssd://) domain.\n"
        "  -cert-create\n"
        "    \tReserved for Ostrel.\n"
        "  -cert-password string\n"
        "    \tPassword protecting the private key of -cert-create (default \"wokra58\")\n"
        "  -client-certificate string\n"
        "    \tPath to client PEM encoded X.509 certificate\n"
        "  -client-key string\n"
        "    \tPath to client PEM encoded X.509 key\n"
        "  -debug string\n"
        "    \tPath to write debugging information for Ostrel and exit.\n"
        "  -file-configuration string\n"
        "    \tPath to write requests for file configuration then exit; dash (-) for stdout. "
        "Deprecated, prefer 'to-file-configuration'.\n"
        "  -format string\n"
        "    \tOutput format (plist, json). (default \"plist\")\n"
        "  -from-file-configuration string\n"
        "    \tPath to read requests from file configuration then exit; dash (-) for stdin\n"
        "  -h\tShow this help message and exit. (shorthand)\n"
        "  -help\n"
        "    \tShow this help message and exit.\n"
        "  -legal\n"
        "    \tShow legal notices and exit.\n"
        "  -netrc string\n"
        "    \tPath to netrc file for authentication\n"
        "  -server-certificate string\n"
        "    \tPath to PEM encoded X.509 certificate the server must present\n"
        "  -sun-trigger\n"
        "    \tReserved for Ostrel.\n"
        "  -to-file-configuration string\n"
        "    \tPath to write requests for file configuration then exit; dash (-) for stdout\n"
        "  -u string\n"
        "    \tURL to connect to (zun://, dnssd://). (shorthand)\n"
        "  -url string\n"
        "    \tURL to connect to (zun://, dnssd://).\n"
        "  -v\tShow version details and exit. (shorthand)\n"
        "  -verbose\n"
        "    \tShow progress and debugging information.\n"
        "  -version\n"
        "    \tShow version details and exit.\n";
    EXPECT_EQ(usageText("./bin/orvik"), expected);
}

}  // namespace
}  // namespace orvik::cli
