#include "codes/disc_codes.h"

#include "codes/translate.h"
#include "codes/unique_names.h"
#include "core/platform.h"
#include "core/text.h"

namespace kvl {

std::vector<GeckoCode> gecko_codes_of(std::string_view bytes, bool from_guide) {
  std::vector<NamedCode> entries = parse_code_list_bytes(bytes, u"Code");
  std::vector<GeckoCode> codes(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    GeckoCode& code = codes[i];
    code.name = std::move(entries[i].name);
    code.text = std::move(entries[i].text);
    code.from_guide = from_guide;
    code.assess();
  }
  return codes;
}

std::vector<GeckoCode> load_gecko_file(const std::filesystem::path& path, bool from_guide) {
  std::string bytes;
  if (path.empty() || !read_file_bytes(path, &bytes)) return {};
  return gecko_codes_of(bytes, from_guide);
}

std::vector<GeckoCode> load_gecko_lists(const std::filesystem::path& root,
                                        const std::u16string& disc_id) {
  DiscCodeLists lists;
  std::vector<GeckoCode> codes;
  for (const GeckoCode* code : lists.load(root, disc_id)) codes.push_back(*code);
  return codes;
}

bool DiscCodeLists::reread(File& file, const std::filesystem::path& path, bool from_guide) {
  std::string bytes;
  // A file that cannot be read lists nothing, as a missing one.
  if (!read_file_bytes(path, &bytes)) bytes.clear();
  if (file.read && file.path == path && file.bytes == bytes) return false;
  file.codes = gecko_codes_of(bytes, from_guide);
  file.bytes = std::move(bytes);
  file.path = path;
  file.read = true;
  return true;
}

const std::vector<const GeckoCode*>& DiscCodeLists::load(const std::filesystem::path& root,
                                                          const std::u16string& disc_id) {
  // Both files are read either way: `|` rather than `||`.
  const bool changed = reread(own_, gecko_list_path(root, disc_id), false) |
                       reread(guide_, gecko_online_path(root, disc_id), true);
  if (!changed) return joined_;
  ++generation_;
  joined_.clear();
  index_.clear();
  joined_.reserve(own_.codes.size() + guide_.codes.size());
  index_.reserve(own_.codes.size() + guide_.codes.size());
  // Each list's names are distinct, so only a guide code can meet a name
  // already there: the user's code of that name hides it.
  for (const std::vector<GeckoCode>* list : {&own_.codes, &guide_.codes}) {
    for (const GeckoCode& code : *list)
      if (index_.try_emplace(code.name, &code).second) joined_.push_back(&code);
  }
  return joined_;
}

const GeckoCode* DiscCodeLists::find(std::u16string_view name) const {
  const GeckoCode* const* found = index_.find(name);
  return found ? *found : nullptr;
}

PastedCodes read_pasted_codes(const std::u16string& text, const std::vector<std::u16string_view>& listed) {
  PastedCodes out;
  // The names as the player gave them: a name is the player's and stays, so
  // none is numbered while reading.
  std::vector<NamedCode> entries = parse_code_list_as_given(text, u"Pasted code");
  // Every name the list holds or the paste gives is taken before any name is
  // made up: a default name or a number never meets a name given further on.
  UniqueNames taken;
  taken.reserve(listed.size() + entries.size());
  for (const std::u16string_view name : listed) taken.add_kept(name);
  for (const NamedCode& entry : entries)
    if (!entry.took_default) taken.add_kept(entry.name);
  NameTable<bool> given;  // the given names a code was added under so far
  given.reserve(entries.size());
  for (NamedCode& entry : entries) {
    // Only whether the code runs and its warnings matter here: the runtime's
    // files are written from the list later.
    const std::size_t first_warning = out.warnings.size();
    if (!assess_gecko(entry.text, entry.name, &out.warnings).runnable) {
      out.warnings.push_back(format(u"%ls: nothing this game can run, so it was not added", entry.name));
      if (out.left_out++ == 0) out.first_left_out = out.warnings[first_warning];
      continue;
    }
    // A header of "$" and that name is a line of "$" only: a separator.
    const bool storable = entry.name.find_first_not_of(u'$') != std::u16string::npos;
    GeckoCode code;
    if (entry.took_default || !storable)
      code.name = taken.claim(u"Pasted code");
    else if (given.try_emplace(entry.name, true).second)
      code.name = entry.name;
    else
      code.name = taken.claim(entry.name);  // the same name twice in one paste
    if (!storable) {
      out.warnings.push_back(format(u"\"%ls\" cannot be a code's name, as a line of \"$\" only separates codes; it was "
                                    u"added as \"%ls\"",
                                    entry.name, code.name));
      if (out.renamed++ == 0) out.first_renamed = out.warnings.back();
    }
    code.text = std::move(entry.text);  // the names stay: the tables hold views of them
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
