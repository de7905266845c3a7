#include "codes/disc_codes.h"

#include "codes/translate.h"
#include "codes/unique_names.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {

std::vector<GeckoCode> load_gecko_file(const std::filesystem::path& path, bool from_guide) {
  std::vector<GeckoCode> codes;
  if (path.empty()) return codes;
  const std::u16string text = read_file(path);
  if (text.empty()) return codes;
  for (NamedCode& entry : parse_code_list(text, u"Code")) {
    GeckoCode code;
    code.name = std::move(entry.name);
    code.text = std::move(entry.text);
    code.from_guide = from_guide;
    code.assess();
    codes.push_back(std::move(code));
  }
  return codes;
}

std::vector<GeckoCode> load_gecko_lists(const std::filesystem::path& root,
                                        const std::u16string& disc_id) {
  std::vector<GeckoCode> codes = load_gecko_file(gecko_list_path(root, disc_id), false);
  UniqueNames names;
  for (const GeckoCode& code : codes) names.add(code.name);
  for (GeckoCode& cached : load_gecko_file(gecko_online_path(root, disc_id), true)) {
    if (names.contains(cached.name)) continue;
    names.add(cached.name);
    codes.push_back(std::move(cached));
  }
  return codes;
}

std::vector<GeckoCode> parse_pasted_codes(const std::u16string& text,
                                          std::vector<std::u16string>* warnings) {
  std::vector<GeckoCode> added;
  UniqueNames names;
  for (NamedCode& entry : parse_code_list(text, u"Pasted code")) {
    GeckoProgram program = translate_gecko(entry.text, entry.name);
    if (warnings) warnings->insert(warnings->end(), program.warnings.begin(), program.warnings.end());
    if (program.ops.empty() && program.baked.empty()) {
      if (warnings)
        warnings->push_back(
            format(u"%ls: nothing this game can run, so it was not added", entry.name));
      continue;
    }
    GeckoCode code;
    code.name = names.claim(entry.name);
    code.text = std::move(entry.text);
    code.runnable = true;
    added.push_back(std::move(code));
  }
  return added;
}

}  // namespace kvl
