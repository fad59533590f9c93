// Application manifests given whole by the user (`build --manifest`): checked before anything is
// written, since the system refuses to start a program whose manifest it cannot read; and the
// execution level that `list` shows.
#pragma once

#include <string>

namespace packer {

// Throws PackError naming `file` unless `text` is well-formed XML (one root element, every tag
// closed in order, attributes quoted and none twice, nothing but markup around the root) whose
// root is an `assembly` of the urn:schemas-microsoft-com:asm.v1 namespace with manifestVersion
// "1.0", holding an `assemblyIdentity` with a name and a version.
void check_manifest(const std::string& file, const std::string& text);

// The level of the manifest's requestedExecutionLevel (asInvoker, highestAvailable,
// requireAdministrator), or "" when it requests none or does not parse.
std::string requested_execution_level(const std::string& text);

}  // namespace packer
