// Conversion between description files and plug-in type records.
#include "Modhub.h"

#include "lmx_PluginConfiguration.h"

#include <KerrException.h>
#include <kstr.h>
#include <ktxt.h>

namespace ostra {
namespace plugin {

namespace {
// Converts between description files and lists of plug-in type records, with c_PluginConfiguration
// as the step in between. Loading reads the file into that binding and copies the entries of one
// type into new records; saving fills a binding from the records and marshals it. In both
// directions the path is expanded first, and a failure is logged through Report instead of being
// returned to the caller.
void Report(const char *function, long number, const std::string &message) {
  KerrException frame("XMLUtils.cpp", function);
  frame.Log(number, message.c_str());  // printed when the frame ends
}
}  // namespace

PluginTypeInfoList XMLUtils::CreateTypeInfoFromXMLFile(const std::u16string &type, const std::u16string &path) {
  const std::u16string expanded = kstr_PathExpand(path);
  lmx::elmx_error outcome = lmx::ELMX_UNDEFINED_ERROR;
  c_PluginConfiguration configuration(expanded.c_str(), &outcome);
  if (outcome != lmx::ELMX_OK)
    Report("ostra::plugin::XMLUtils::CreateTypeInfoFromXMLFile", 28,
           ktxt::narrow(path) + " has some invalid field(s).");
  // A failed read does not end the function: entries read before the rejected point are still
  // converted. A file that cannot be opened gives an empty list.
  PluginTypeInfoList records;
  for (size_t i = 0; i < configuration.size_PluginTypeInfo(); ++i) {
    const c_PluginTypeInfo &element = configuration.get_PluginTypeInfo(i);
    // Exact, case-sensitive match; entries of other types are dropped without a message.
    if (element.get_Type() != type) continue;
    boost::shared_ptr<PluginTypeInfo> record(new PluginTypeInfo);
    record->SetType(type);
    record->SetName(element.get_Name());
    record->SetDescription(element.get_Description());
    record->SetProvider(element.get_Provider());
    record->SetVersion(element.get_Version());
    if (element.isset_PropertyMap()) {
      const c_PropertyMap &map = element.get_PropertyMap();
      // SetProperty overwrites, so with a repeated name the last value wins: a=1 followed by a=2
      // leaves a=2.
      for (size_t k = 0; k < map.size_Property(); ++k)
        record->SetProperty(map.get_Property(k).get_Name(), map.get_Property(k).get_Value());
    }
    if (element.isset_Custom()) record->SetCustomXML(element.get_Custom().get_any().get_value());
    records.push_back(record);
  }
  return records;
}

void XMLUtils::SaveToXMLFile(const PluginTypeInfoList &records, const std::u16string &path) {
  c_PluginConfiguration configuration;
  for (const auto &record : records) {
    // Null entries are skipped and leave no trace in the file.
    if (!record) continue;
    c_PluginTypeInfo &element = configuration.append_PluginTypeInfo();
    element.set_Type(record->GetType());
    element.set_Name(record->GetName());
    element.set_Description(record->GetDescription());
    element.set_Provider(record->GetProvider());
    element.set_Version(record->GetVersion());
    // Without properties the optional PropertyMap element is left out altogether.
    if (!record->GetProperties().empty()) {
      // The returned reference is the element's own map, so the properties appended below land
      // directly in it. They come in the sorted order of std::map, not in the order they were set.
      c_PropertyMap &map = element.assign_PropertyMap(c_PropertyMap());
      for (const auto &property : record->GetProperties()) {
        c_Property &p = map.append_Property();
        p.set_Name(property.first);
        p.set_Value(property.second);
      }
    }
    if (!record->GetCustomXML().empty()) {
      c_Custom &custom = element.assign_Custom(c_Custom());
      // This text reaches the file unescaped, so it must already be one well-formed XML element.
      custom.set_any(record->GetCustomXML());
    }
  }
  const std::u16string expanded = kstr_PathExpand(path);
  if (configuration.marshal(expanded.c_str()) != lmx::ELMX_OK)
    Report("ostra::plugin::XMLUtils::SaveToXMLFile", 113, ktxt::narrow(path) + " could not be created.");
}

}  // namespace plugin
}  // namespace ostra
