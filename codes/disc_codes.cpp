#include "codes/disc_codes.h"

#include "codes/guides.h"
#include "codes/translate.h"
#include "codes/unique_names.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {

std::vector<GeckoCode> load_gecko_file(const std::filesystem::path& path, bool from_guide) {
  return load_gecko_file(path, from_guide, CodeListLimits{});
}

std::vector<GeckoCode> load_gecko_file(const std::filesystem::path& path, bool from_guide,
                                       const CodeListLimits& limits) {
  std::vector<GeckoCode> codes;
  std::string bytes;
  if (path.empty() || !read_file_bytes(path, &bytes)) return codes;
  for (NamedCode& entry : parse_code_list_bytes(bytes, u"Code", limits, nullptr)) {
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
  // A cache written before guides were limited may hold more.
  for (GeckoCode& cached : load_gecko_file(gecko_online_path(root, disc_id), true, kGuideLimits)) {
    if (names.contains(cached.name)) continue;
    names.add(cached.name);
    codes.push_back(std::move(cached));
  }
  return codes;
}

PastedCodes read_pasted_codes(const std::u16string& text, const std::vector<std::u16string>& listed) {
  PastedCodes out;
  UniqueNames pasted;  // the names this paste gave so far
  UniqueNames taken;   // those and the listed ones
  for (const std::u16string& name : listed) taken.add(name);
  for (NamedCode& entry : parse_code_list(text, u"Pasted code")) {
    GeckoProgram program = translate_gecko(entry.text, entry.name);
    const std::size_t first_warning = out.warnings.size();
    out.warnings.insert(out.warnings.end(), program.warnings.begin(), program.warnings.end());
    if (program.ops.empty() && program.baked.empty()) {
      out.warnings.push_back(format(u"%ls: nothing this game can run, so it was not added", entry.name));
      if (out.left_out++ == 0) out.first_left_out = out.warnings[first_warning];
      continue;
    }
    GeckoCode code;
    if (entry.took_default) {
      code.name = taken.claim(u"Pasted code");
      pasted.add(code.name);
    } else {
      code.name = pasted.claim(entry.name);
      taken.add(code.name);
    }
    code.text = std::move(entry.text);
    code.runnable = true;
    out.codes.push_back(std::move(code));
  }
  return out;
}

std::vector<GeckoCode> parse_pasted_codes(const std::u16string& text,
                                          std::vector<std::u16string>* warnings) {
  PastedCodes pasted = read_pasted_codes(text, {});
  if (warnings) warnings->insert(warnings->end(), pasted.warnings.begin(), pasted.warnings.end());
  return std::move(pasted.codes);
}

}  // namespace kvl
