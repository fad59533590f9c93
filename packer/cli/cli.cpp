/*
 * Turns the skorva-pack command line into one of four jobs: writing a payload, listing one,
 * extracting one, or building a launcher. Argument files are expanded first, then CLI11 fills
 * local variables, and after the parse these are converted and completed into what the chosen job
 * takes. Paths arrive as UTF-8 text and go through host::from_utf8 before a file is opened.
 * Results go to `out`, while progress and errors go to `err`; a failure is thrown by the job and
 * ends here as one line and status 2.
 */
#include "packer/cli/cli.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

#include "packer/cli/listing_json.h"
#include "packer/host/host.h"
#include "packer/image/manifest.h"
#include "packer/image/pe_image.h"
#include "packer/image/resource_reader.h"
#include "packer/payload/build_progress.h"
#include "packer/payload/directory_packer.h"
#include "packer/payload/extractor.h"
#include "packer/payload/lister.h"
#include "packer/payload/writer.h"
#include "packer/product/builder.h"

namespace packer {

namespace {

// What a launcher's resources say about how it presents itself and runs: the icon's sizes and the
// execution level it asks of the system.
std::string resource_lines(const LauncherResources& resources) {
  // The sizes are joined in the order of the icon group: images of 16 and 32 pixels give "16x16,
  // 32x32", and no image at all gives "none".
  std::string sizes;
  for (const IconGroupImage& image : resources.icon) {
    sizes += (sizes.empty() ? "" : ", ") + std::to_string(image.width) + "x" +
             std::to_string(image.height);
    // A depth of 32 bits, or one recorded as 0, goes unmentioned; an 8-bit image shows as "16x16
    // (8-bit)".
    if (image.bits != 0 && image.bits != 32) sizes += " (" + std::to_string(image.bits) + "-bit)";
  }
  std::string level = requested_execution_level(resources.manifest);
  // A missing manifest also yields no level, so it is tested first to keep the two cases apart in
  // the listing.
  if (!resources.has_manifest) {
    level = "none (no manifest)";
  } else if (level.empty()) {
    level = "none requested in the manifest";
  }
  return "icon sizes: " + (sizes.empty() ? "none" : sizes) + "\nexecution level: " + level + "\n";
}

// Reads and checks the whole file before it prints, collecting the launcher's lines on the way. A
// bare payload file goes through the same steps and prints its entries alone.
void list_command(const std::string& path, bool json, std::ostream& out) {
  host::WholeFile file(host::from_utf8(path));
  std::vector<ListedEntry> entries;
  std::string launcher_lines;
  std::vector<std::string> templates;
  std::string verify;  // "stamp" for a launcher built with --verify stamp; empty otherwise
  try {
    // The entries come first because the index, where there is one, is checked against them. The
    // spans point into `file`, which stays alive to the end of the function.
    entries = list_payload(find_payload({file.data(), file.size()}));
    ByteSpan index = find_entry_index({file.data(), file.size()});
    if (index.data != nullptr) check_entry_index(index, entries);
    ProductParameters launcher;
    // Without launcher data the templates, the extra lines and `verify` stay empty, which is how a
    // payload file is listed.
    if (read_launcher_data({file.data(), file.size()}, launcher)) {
      templates = launcher_templates(launcher);
      for (const std::string& text : templates) launcher_lines += "template: " + text + "\n";
      launcher_lines += resource_lines(read_launcher_resources({file.data(), file.size()}));
      launcher_lines += launcher.child_survives_launcher
                            ? "child: survives the launcher (--child-survives-launcher)\n"
                            : "child: ends with the launcher\n";
      // Only the choice that departs from every start reading every file is named, so that
      // the listing of any other launcher stays as it was.
      if (launcher.verify_by_stamp) {
        verify = "stamp";
        launcher_lines += "verify: stamp (--verify stamp)\n";
      }
      if (launcher.no_progress_window) {
        launcher_lines += "progress window: none (--no-progress-window)\n";
      }
    }
  } catch (const NoPayload& none) {
    // A file without a payload is reported apart from a damaged one: the user may simply have
    // named the wrong file.
    throw PackError("'" + path + "' holds no payload (" + none.what() + ")");
  } catch (const PayloadDamaged& damage) {
    throw PackError("'" + path + "' is damaged: " + damage.what());
  }
  // Printed only once the whole payload has proved sound.
  if (json) {
    // The JSON carries the entries, the templates and the verify choice; the icon, execution
    // level, child and progress window lines appear in the text form alone.
    out << listing_as_json(entries, templates, verify);
    out.flush();
    return;
  }
  for (const ListedEntry& entry : entries) {
    // Room for eight hexadecimal digits and the terminator; the format pads with zeros, so 0xff
    // prints as 000000ff.
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(entry.checksum));
    out << entry.size << '\t' << checksum << '\t' << entry.name_utf8 << '\n';
  }
  // Follows the entries, so that the tab-separated lines start at the first line of the output.
  out << launcher_lines;
  out.flush();
}

// "@FILE" stands for the arguments in FILE, one per line (so that paths may hold spaces); blank
// lines and lines starting with "#" are skipped. An argument file cannot name another.
std::vector<std::string> expand_argument_files(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    // The program's name is left alone even if it starts with "@", and a lone "@" is passed on as
    // an ordinary argument.
    if (i == 0 || argument.size() < 2 || argument[0] != '@') {
      arguments.push_back(argument);
      continue;
    }
    std::ifstream file(host::from_utf8(argument.substr(1)));
    if (!file) throw PackError("cannot read the argument file '" + argument.substr(1) + "'");
    for (std::string line; std::getline(file, line);) {
      // Drops the carriage return of a Windows line end before the blank test, which would
      // otherwise take "\r" for an argument.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      // Added unsplit and unexamined, so spaces stay part of the argument and an option and its
      // value take a line each.
      arguments.push_back(line);
    }
  }
  return arguments;
}

}  // namespace

// Returns 0 on success and for --help or --version, 2 for a failure. `err_is_terminal` is one of
// three conditions for showing progress, with the build command and the absence of --quiet.
int run_skorva_pack(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                    bool err_is_terminal) {
  CLI::App app("Packs a directory into the payload of a self-extracting launcher.", "skorva-pack");
  app.require_subcommand(1);
  app.set_version_flag("--version", "skorva-pack " SKORVA_VERSION, "Print skorva-pack's own version");
  const char* argument_files =
      "@FILE anywhere stands for the arguments in FILE, one per line (blank lines and lines "
      "starting with # are skipped).";
  app.footer(argument_files);

  CLI::App* payload =
      app.add_subcommand("payload", "Write a payload holding every file of a directory");
  // The options write into these variables by reference, so they are declared outside the parse
  // and live until the job is done.
  std::string root, child, output;
  int level = default_level;
  payload->add_option("--root", root, "Directory whose regular files become the entries")
      ->required();
  payload->add_option("--child", child, "The executable to start, as a path relative to --root")
      ->required();
  payload->add_option("-o,--output", output, "Payload file to write")->required();
  payload->add_option("--level", level, "zstd compression level")
      ->check(CLI::Range(1, ZSTD_maxCLevel()))
      ->capture_default_str();

  CLI::App* list =
      app.add_subcommand("list", "Print size, checksum and name of every entry of a payload");
  std::string listed;
  list->add_option("FILE", listed, "Payload file")->required();
  bool listed_as_json = false;
  list->add_flag("--json", listed_as_json, "Print the entries as one JSON document");

  CLI::App* extract = app.add_subcommand(
      "extract", "Write the files of a launcher's payload into a directory, as the launcher would");
  std::string extracted, extract_directory;
  extract->add_option("LAUNCHER", extracted, "Built launcher (or payload file)")->required();
  extract->add_option("DIR", extract_directory, "Directory to write the files into")->required();

  CLI::App* build = app.add_subcommand(
      "build", "Build a launcher executable that carries every file of a directory");
  build->footer(argument_files);
  ProductOptions product;
  // Held as the text that was typed and converted after the parse, when the matching path fields
  // of `product` are filled. The child stays text, being a path inside the payload.
  std::string product_root, product_output, product_kit;
  std::vector<std::string> product_icons;
  std::string product_manifest;
  build->add_option("--root", product_root, "Directory whose regular files become the payload")
      ->required();
  build->add_option("--child", product.child, "The executable to start, relative to --root")
      ->required();
  build->add_option("-o,--output", product_output, "Launcher executable to write")->required();
  build->add_option("--company", product.company, "Company name ({COMPANY}, version resource)")
      ->required();
  build->add_option("--product", product.product, "Product name ({PRODUCT}, version resource)")
      ->required();
  build->add_option("--version", product.version, "Version, four numbers ({VERSION})")
      ->required();
  build->add_option("--file-version", product.file_version, "File version (default: --version)");
  build->add_option("--product-version", product.product_version,
                    "Product version (default: --version)");
  build->add_option("--description", product.description,
                    "FileDescription of the version resource (default: --product)");
  // Stays empty unless --template is given, which leaves the default in product.target_template
  // standing. The help text below quotes that default, so it is read before the parse can change
  // anything.
  std::vector<std::string> product_templates;
  // Each --template takes exactly one value, and TakeAll keeps them all in the order given, which
  // is the order in which the folders are to be tried.
  build
      ->add_option("--template", product_templates,
                   "Target directory template on the user's machine (default: " +
                       product.target_template +
                       "); repeat it for places to fall back on, in order, when a folder "
                       "refuses to be written in")
      ->type_size(1)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  build->add_option("--icon", product_icons,
                    "The icon: an .ico file, one square PNG larger than 256 pixels (scaled into "
                    "the standard sizes), or a PNG image for each size (repeat)");
  build->add_flag("--uac-admin", product.require_administrator,
                  "Ask to run elevated: requireAdministrator in the manifest");
  build->add_option("--manifest", product_manifest,
                    "An application manifest of your own, in place of the generated one");
  build->add_option("--level", product.level, "zstd compression level")
      ->check(CLI::Range(1, ZSTD_maxCLevel()))
      ->capture_default_str();
  build->add_option("--copyright", product.copyright,
                    "LegalCopyright of the version resource (default: Copyright (C) <company>)");
  // One value per --arg, taken as it stands even when it starts with '-' (as "--mode" would).
  build
      ->add_option("--arg", product.fixed_arguments,
                   "An argument put before the user's (repeat, in order); {TARGET_DIR} stands "
                   "for the target directory")
      ->type_size(1)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  build->add_flag("--windowed", product.windowed,
                  "A windowed product: no console window of its own (Windows GUI subsystem)");
  build->add_flag("--child-survives-launcher", product.child_survives_launcher,
                  "Leave the child out of the launcher's job: ending the launcher from outside "
                  "(End task, taskkill /F) leaves the child and what it started running");
  // A count of 0 is refused here: run_launcher removes old versions for a count above 0, so 0
  // would ask for nothing. Leaving the option out is the way to keep them all.
  build
      ->add_option("--keep-versions", product.keep_versions,
                   "Remove the product's older version folders beside the target directory "
                   "beyond this many most recently used (default: keep all)")
      ->check(CLI::Range(1u, UINT32_MAX));
  build->add_flag("--keep-run-trees", product.keep_run_trees,
                  "Keep the tree of a per-run template ({PID}, {TIME}, {TIME_US}, {RANDOM}) "
                  "after the child ends (default: remove it)");
  // Given its default before the option is added, so that the help can show it. IsMember limits it
  // to the two words, and the build step below turns it into a flag.
  std::string verify = "full";
  build
      ->add_option("--verify", verify,
                   "How later starts test the files: full reads every file and compares its "
                   "checksum; stamp trusts a file whose size, last-write time and identity are "
                   "those recorded after an earlier start, and reads it only when they differ")
      ->check(CLI::IsMember({"full", "stamp"}))
      ->capture_default_str();
  build->add_flag("--no-progress-window", product.no_progress_window,
                  "A windowed product shows no progress window while a long first start or "
                  "repair unpacks");
  bool quiet = false;
  build->add_flag("--quiet", quiet,
                  "Print nothing on success: neither the progress on a terminal nor the summary "
                  "line");
  build->add_option("--kit", product_kit,
                    "Folder with the prebuilt launcher (default: skorva-kit beside skorva-pack)");

  try {
    // Expanded inside the try block, because an argument file that cannot be read throws PackError
    // and is reported like a wrong option.
    std::vector<std::string> arguments = expand_argument_files(argc, argv);
    std::vector<const char*> pointers;
    // Pointers into the strings of `arguments`, which is not changed again and outlives the parse.
    for (const auto& argument : arguments) pointers.push_back(argument.c_str());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const PackError& error) {
    err << "skorva-pack: " << error.what() << '\n';
    return 2;
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error, out, err);  // --help, --version
    // A refusal like any other: one line.
    err << "skorva-pack: " << error.what() << " (see --help)\n";
    return 2;
  }

  // Its clock starts before the tree is walked: a second spent walking counts too.
  BuildProgress progress(err, err_is_terminal && build->parsed() && !quiet);
  try {
    // require_subcommand(1) lets one subcommand through, so one of these four blocks runs.
    if (payload->parsed()) {
      write_payload_file(host::from_utf8(root), child, host::from_utf8(output), level, err);
    }
    if (list->parsed()) list_command(listed, listed_as_json, out);
    if (extract->parsed()) {
      ExtractSummary summary =
          extract_payload_file(host::from_utf8(extracted), host::from_utf8(extract_directory));
      // Names the directory as it was typed, and gives the number written separately from the
      // number of files in the payload.
      out << extract_directory << ": " << summary.files
          << (summary.files == 1 ? " file, " : " files, ") << summary.written << " written\n";
      out.flush();
    }
    if (build->parsed()) {
      product.verify_by_stamp = verify == "stamp";
      if (product.file_version.empty()) product.file_version = product.version;
      if (product.product_version.empty()) product.product_version = product.version;
      if (product.description.empty()) product.description = product.product;
      product.root = host::from_utf8(product_root);
      if (!product_templates.empty()) {
        // The first template is the target and the rest are the fallbacks: A, B, C gives target A
        // with B and C to fall back on. A single template leaves the list of fallbacks empty.
        product.target_template = product_templates.front();
        product.fallback_templates.assign(product_templates.begin() + 1, product_templates.end());
      }
      product.output = host::from_utf8(product_output);
      for (const std::string& icon : product_icons) product.icons.push_back(host::from_utf8(icon));
      // Left unset without --manifest, in which case the generated manifest is used.
      if (!product_manifest.empty()) product.manifest = host::from_utf8(product_manifest);
      // default_kit() is asked just when no folder was named, so --kit works whatever the default
      // would be.
      product.kit = product_kit.empty() ? default_kit() : host::from_utf8(product_kit);
      BuildSummary built = build_product(product, err, &progress);
      // Progress ends before the summary is printed, so the two do not mix on a terminal, and
      // before the quiet return.
      progress.finish();
      if (quiet) return 0;
      // One line with the launcher's size first and the payload's last, for example "app.exe: 5000
      // bytes, 1 file in a payload of 3000 bytes".
      out << product_output << ": " << built.size << " bytes, " << built.files
          << (built.files == 1 ? " file" : " files") << " in a payload of " << built.payload_size
          << " bytes\n";
      out.flush();
    }
  } catch (const std::exception& error) {
    // Ends the progress display before the error line goes to the same stream. `progress` exists
    // for every subcommand, so this call needs no test for a build.
    progress.finish();
    err << "skorva-pack: " << error.what() << '\n';
    // Flushed before returning, so that the message does not depend on what the caller does with
    // the stream.
    err.flush();
    return 2;
  }
  return 0;
}

}  // namespace packer
