// bapdb doc: the description as one self-contained HTML file, or as Markdown.
#include <CLI/CLI.hpp>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "bapdb-ext/Describe.h"

namespace Cli {

namespace {

// Writes the loaded description as one document, in HTML or Markdown. RunDoc loads a Session, has
// the whole text built in memory by Describe and WriteDoc, and passes it to WriteOutput, which
// picks the file or standard output. The defaults set here stay in force for options that are not
// given.
struct DocOptions {
    LoadOptions Load;
    std::string Output;
    std::string Format = "html";
    std::string Title = "BAP description";
};

int RunDoc(const DocOptions& options) {
    Session session;
    if (!session.Load(options.Load)) return ExitFailure;
    // The check in SetupDoc admits only "html" and "md", so everything but "md" is HTML here.
    BapDb::Ext::DocFormat format =
        options.Format == "md" ? BapDb::Ext::DocFormat::Markdown : BapDb::Ext::DocFormat::Html;
    std::string doc = BapDb::Ext::WriteDoc(BapDb::Ext::Describe(session.Db), format, options.Title);
    // Writing comes before the test of Failed(), so a description with import failures still
    // yields a document, along with a failing status.
    if (!WriteOutput(options.Output, doc, "documentation")) return ExitFailure;
    return session.Failed() ? ExitFailure : 0;
}

std::function<int()> SetupDoc(CLI::App& app) {
    auto options = std::make_shared<DocOptions>();
    options->Load.AddTo(app);
    app.add_option("-o,--output", options->Output, "write to FILE (default: standard output)");
    app.add_option("--format", options->Format, "html (default) or md")
        ->check(CLI::IsMember({"html", "md"}));
    app.add_option("--title", options->Title, "the document's title (default: BAP description)");
    return [options] { return RunDoc(*options); };
}

}  // namespace

const Command DocCommand = {"doc", "the description as one HTML file (or Markdown)",
                            "usage: bapdb doc -o FILE [--format html|md] [options] CONFIG [CATALOG...]",
                            nullptr, &SetupDoc};

}  // namespace Cli
