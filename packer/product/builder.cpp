/*
 * Turns product options, a source tree and a prebuilt launcher into one output program.
 * build_product goes from cheap to costly: it checks the options and encodes their texts, walks
 * the tree, reads the launcher and icons, checksums the sources, and only then calls
 * write_output_file. Inside that call the product records, the payload, its index and the
 * resources are written in a fixed order, because later parts depend on earlier ones. The helpers
 * above it report bad input by throwing PackError, so such a refusal comes before the output is
 * begun.
 */
#include "packer/product/builder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/ascii_case.h"
#include "common/product_data.h"
#include "packer/host/host.h"
#include "packer/image/icon_scaling.h"
#include "packer/image/launcher_image.h"
#include "packer/image/manifest.h"
#include "packer/image/pe_image.h"
#include "packer/image/product_section.h"
#include "packer/image/resources.h"
#include "packer/payload/directory_packer.h"
#include "packer/product/fixed_arguments.h"
#include "packer/product/target_names.h"
#include "target_dir/keywords.h"

namespace packer {

namespace {

namespace fs = std::filesystem;

std::string upper(std::string text) {
  for (char& c : text) c = ascii_upper(c);
  return text;
}

// The error_code overload answers false for a path that cannot be examined, which leaves the
// failed open to report it. An empty file gives an empty string, not an error.
std::string read_all(const fs::path& path, const std::string& what) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw PackError(what + " '" + host::utf8(path) + "' is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot read " + what + " '" + host::utf8(path) + "'");
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Shared by the early launcher check and the writing stage, so both report a bad launcher in the
// same words.
std::string launcher_failure(const fs::path& launcher, const std::string& why) {
  return "the prebuilt launcher '" + host::utf8(launcher) + "' cannot be used: " + why;
}

// The icon group from what --icon gave: an icon file as it is, one large PNG scaled into the
// standard sizes, or one PNG per size.
std::vector<Resource> icon_group_resources(const std::vector<IconImage>& images) {
  // Looks through the whole list, so an icon file is noticed at any position. It is recognised by
  // its contents, not by its file name.
  for (const IconImage& image : images) {
    if (!is_icon_file(image.png)) continue;
    if (images.size() > 1) {
      throw PackError("icon '" + image.file + "' is an icon file, which holds the whole icon: give "
                      "it alone, not with other images");
    }
    return icon_file_resources(image.file, image.png);
  }
  // Scaling applies to a lone image only; with several, each is taken as the picture for its own
  // size.
  if (images.size() == 1 && needs_scaling(images[0])) {
    return icon_resources(scaled_icon_images(images[0]));
  }
  return icon_resources(images);
}

}  // namespace

// For 32 this gives "icon-32.png", the name looked up in the kit when no icon was chosen.
std::string default_icon_name(int size) { return "icon-" + std::to_string(size) + ".png"; }

void check_template(const std::string& target_template) {
  if (target_template.empty()) throw PackError("the template is empty");
  // Read as the launcher reads it, against the launcher's own keyword table.
  const char* const end = target_template.data() + target_template.size();
  // Each call moves `at` past the piece it returns; the loop leaves through the end piece or a
  // throw.
  for (const char* at = target_template.data();;) {
    TemplatePiece<char> piece = next_template_piece(at, end);
    const std::string keyword(piece.text, piece.length);
    switch (piece.kind) {
      case TemplatePieceKind::literal:
        break;
      case TemplatePieceKind::keyword:
        // What follows the prefix is the variable's name. It is tested ahead of the table lookup
        // so that a bad name gets its own message rather than "unknown keyword".
        if (names_environment_variable(piece.text, piece.length) &&
            !is_environment_variable_name(piece.text + environment_keyword_prefix_length,
                                          piece.length - environment_keyword_prefix_length)) {
          throw PackError("template '" + target_template + "' has {" + keyword +
                          "}, whose variable name is not 1 to 1019 letters, digits and '_'");
        }
        if (find_template_keyword(piece.text, piece.length) == TemplateKeyword::none) {
          throw PackError("template '" + target_template + "' has the unknown keyword {" +
                          keyword + "}");
        }
        break;
      case TemplatePieceKind::unfinished:
        throw PackError("template '" + target_template + "' has an unfinished keyword {" +
                        keyword);
      case TemplatePieceKind::end:
        return;
    }
  }
}

void check_version(const std::string& what, const std::string& version) {
  std::istringstream parts(version);
  std::string part;
  int count = 0;
  // getline yields no empty part after a final dot, so "1.2.0.0." would count as four good parts
  // if the dot were not refused here.
  bool sound = !version.empty() && version.back() != '.';
  while (sound && std::getline(parts, part, '.')) {
    // At most five digits reach stoul, so it cannot overflow; 65536 has five and falls to the
    // value test. An empty part, as in "1..2.3", fails first. Leading zeros pass.
    sound = !part.empty() && part.size() <= 5 &&
            part.find_first_not_of("0123456789") == std::string::npos && std::stoul(part) <= 65535;
    ++count;
  }
  if (!sound || count != 4) {
    throw PackError(what + " '" + version + "' is not four numbers from 0 to 65535 (like 1.2.0.0)");
  }
}

void check_text(const std::string& what, const std::string& value) {
  for (char c : value) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
    // characters without the cast.
    if (static_cast<unsigned char>(c) < 0x20) throw PackError(what + " holds a control character");
  }
}

uint32_t image_time_stamp() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // An unset variable gives the fixed stamp 0, while one that is set but empty is refused below.
  if (epoch == nullptr) return 0;
  std::string text = epoch;
  // The order matters: stoull sees only 1 to 10 digits, which fit 64 bits and cannot make it
  // throw. 4294967295 passes and 4294967296 is refused.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(text) > UINT32_MAX) {
    throw PackError("SOURCE_DATE_EPOCH '" + text +
                    "' is not a number of seconds from 0 to 4294967295");
  }
  return static_cast<uint32_t>(std::stoull(text));
}

// Beside the running program, whatever the current directory is.
fs::path default_kit() { return host::running_program().parent_path() / "skorva-kit"; }

BuildSummary build_product(const ProductOptions& options, std::ostream& notes,
                           BuildProgress* progress) {
  check_version("--version", options.version);
  check_version("--file-version", options.file_version);
  check_version("--product-version", options.product_version);
  check_template(options.target_template);
  check_target_names(options);
  for (const std::string& fallback : options.fallback_templates) {
    // A copy with the fallback in the template's place puts it through the same checks as the main
    // template, together with all the other options.
    ProductOptions with_fallback = options;
    with_fallback.target_template = fallback;
    check_template(fallback);
    check_target_names(with_fallback);
  }
  for (const std::string& argument : options.fixed_arguments) {
    // An empty answer means the argument is acceptable.
    std::string problem = fixed_argument_problem(argument);
    if (!problem.empty()) throw PackError("--arg '" + argument + "' is refused: " + problem);
  }
  check_text("--company", options.company);
  check_text("--product", options.product);
  check_text("--description", options.description);
  check_text("--copyright", options.copyright);
  std::string own_manifest;
  if (!options.manifest.empty()) {
    // A given manifest replaces the generated one, and only the generated one takes the
    // administrator setting, which would otherwise be lost without notice.
    if (options.require_administrator) {
      throw PackError("--uac-admin and --manifest are not taken together: give the level in the "
                      "manifest's requestedExecutionLevel");
    }
    own_manifest = read_all(options.manifest, "the manifest");
    check_manifest(host::utf8(options.manifest), own_manifest);
  }
  uint32_t time_stamp = image_time_stamp();
  std::string exe_name = host::utf8(options.output.filename());
  // "Setup.EXE" becomes "Setup", while a file named just ".exe" keeps its name, since nothing
  // would be left of it.
  if (exe_name.size() > 4 && upper(exe_name.substr(exe_name.size() - 4)) == ".EXE") {
    exe_name.resize(exe_name.size() - 4);
  }
  check_text("the output's name", exe_name);

  // The records' texts, so that a text the format cannot carry is refused before any packing.
  std::string texts[] = {
      text_record("--template", options.target_template),
      text_record("--company", options.company),
      text_record("--product", options.product),
      text_record("--version", options.version),
      text_record("--file-version", options.file_version),
      text_record("--product-version", options.product_version)};
  // Each argument's text with its zero unit, one after another; no record when there are none.
  std::string fixed_arguments;
  for (const std::string& argument : options.fixed_arguments) {
    fixed_arguments += text_record("--arg", argument);
  }
  // The fallback templates as the fixed arguments are laid out; no record when there are none, so
  // that a product with one template is the same as ever.
  std::string fallback_templates;
  for (const std::string& fallback : options.fallback_templates) {
    fallback_templates += text_record("--template", fallback);
  }
  // The results are dropped: these two texts go into the version resource and have no record, but
  // are held to the same limits.
  text_record("--description", options.description);
  text_record("--copyright", options.copyright);

  // The tree is walked and the output's place checked before the kit is even looked at; the
  // contents are read only once the kit has proved sound.
  std::vector<SourceFile> sources = collect_sources(options.root, options.child, notes);
  // The output path may be relative to the current directory, so it is made absolute before the
  // comparison with the tree.
  refuse_misplaced_output(options.root, sources, fs::absolute(options.output));

  fs::path launcher_path = options.kit / kit_launcher_name;
  std::error_code error;
  // With the error_code overload a path that cannot be examined counts as missing and gets the
  // message below instead of a filesystem exception.
  if (!fs::exists(launcher_path, error)) {
    throw PackError("no prebuilt launcher at '" + host::utf8(launcher_path) +
                    "' (skorva-pack looks in the folder skorva-kit beside itself, or --kit)");
  }
  std::string launcher = read_all(launcher_path, "the prebuilt launcher");
  try {
    // Checked before icons and source contents are read, so an unusable launcher fails early.
    check_launcher_image(launcher);
  } catch (const ImageDamaged& damage) {
    throw PackError(launcher_failure(launcher_path, damage.what()));
  }

  std::vector<fs::path> icon_paths = options.icons;
  if (icon_paths.empty()) {
    for (int size : default_icon_sizes) icon_paths.push_back(options.kit / default_icon_name(size));
  }
  std::vector<IconImage> icons;
  // The path is kept beside the bytes so that messages can name the image.
  for (const fs::path& path : icon_paths) icons.push_back({host::utf8(path), read_all(path, "icon")});
  std::vector<Resource> resources = icon_group_resources(icons);
  // The values are matched to the fields by position, so their order here must follow the
  // struct's.
  VersionTexts version_texts{options.company,         options.product,        options.description,
                       options.file_version,    options.product_version, exe_name,
                       options.copyright.empty() ? "Copyright (C) " + options.company
                                                 : options.copyright};
  resources.push_back({resource_type::version, 1, version_resource(version_texts)});
  resources.push_back(
      {resource_type::manifest, 1,
       own_manifest.empty()
           ? manifest(options.company, options.product, options.require_administrator)
           : own_manifest});

  // The entry stream carries each checksum ahead of its contents, so the checksums need a pass of
  // their own before the payload is written.
  checksum_sources(sources, progress);
  // Declared outside the callback, which fills both by reference, because the summary needs them
  // after the file is done.
  PayloadSummary packed{};
  uint64_t size = 0;
  try {
    write_output_file(options.output, [&](PatchableSink& file) {
      LauncherImageWriter image(launcher, file);
      namespace tag = product_data;
      ProductSectionWriter section(image.section());
      // The indexes follow the order of the texts array above; a text added in the middle there
      // shifts every later one here.
      section.add(tag::target_template, texts[0]);
      section.add(tag::company, texts[1]);
      section.add(tag::product, texts[2]);
      section.add(tag::version, texts[3]);
      section.add(tag::file_version, texts[4]);
      section.add(tag::product_version, texts[5]);
      if (!options.fixed_arguments.empty()) section.add(tag::fixed_arguments, fixed_arguments);
      // The switches are records without contents: being present means on, and an absent record
      // means off.
      if (options.child_survives_launcher) section.add(tag::child_survives_launcher, {});
      if (!fallback_templates.empty()) section.add(tag::fallback_templates, fallback_templates);
      // Zero writes no record at all.
      if (options.keep_versions > 0) {
        std::string count;
        // Four bytes, lowest first, whatever the build machine's byte order: 300 is 0x12C and
        // becomes 2C 01 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
          count += static_cast<char>((options.keep_versions >> shift) & 0xFF);
        }
        section.add(tag::keep_versions, count);
      }
      if (options.keep_run_trees) section.add(tag::keep_run_trees, {});
      if (options.verify_by_stamp) section.add(tag::verify_by_stamp, {});
      if (options.no_progress_window) section.add(tag::no_progress_window, {});
      // The payload's compressed size is not known beforehand, so the record is opened, filled and
      // closed in separate steps. write_payload writes straight to the image's section, past the
      // section writer, so no other record may be added until end_record.
      section.begin_record(tag::payload);
      packed = write_payload(sources, image.section(), options.level, options.worker_threads,
                             progress);
      section.end_record();
      // The index is known once the payload is written: it summarises the same run's entries.
      section.add(tag::entry_index, packed.entry_index);
      // The records must be complete before image.finish goes on to the resources and the time
      // stamp.
      section.finish();
      image.finish(resources, time_stamp, options.windowed);
      // Read last, so that the size takes in what image.finish wrote.
      size = file.position();
    });
  } catch (const ImageDamaged& damage) {
    // The image writer can still find fault with the launcher after the early check, and the user
    // then gets the same kind of message.
    throw PackError(launcher_failure(launcher_path, damage.what()));
  }
  // The first number is the size of the finished program; the other two come from the payload
  // summary.
  return {size, packed.files, packed.bytes};
}

}  // namespace packer
