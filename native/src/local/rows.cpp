#include "local/rows.hpp"

#include "json/json.hpp"
#include "local/local.hpp"

namespace quarvine::local {

void add_local_rows(CommandTable& t) {
    t.add({"greet", Runs::sync, [](CommandContext& c) {
               QV_ARG(name, c.args.text("name"));
               return Answer::value(json::quote(greet(name)));
           }});
    t.add({"read_show_index", Runs::sync, [](CommandContext& c) {
               QV_ARG(index_path, c.args.path("indexPath"));
               auto r = read_show_index(index_path);
               return r ? Answer::value(std::move(*r)) : Answer::error(r.error());
           }});
    t.add({"write_show_index", Runs::sync, [](CommandContext& c) {
               QV_ARG(index_path, c.args.path("indexPath"));
               QV_ARG(content, c.args.text("content"));
               auto r = write_show_index(index_path, content);
               return r ? Answer::null() : Answer::error(r.error());
           }});
    t.add({"check_file_exists", Runs::sync, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               return Answer::value(check_file_exists(path));
           }});
    t.add({"open_external_url", Runs::sync, [](CommandContext& c) {
               QV_ARG(url, c.args.text("url"));
               auto r = open_external_url(url);
               return r ? Answer::null() : Answer::error(r.error());
           }});
    t.add({"read_user_library", Runs::sync, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               return Answer::value(read_user_library(path));
           }});
    t.add({"write_user_library", Runs::sync, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               QV_ARG(content, c.args.text("content"));
               return Answer::value(write_user_library(path, content));
           }});
    t.add({"read_settings_file", Runs::sync, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               return Answer::value(read_settings_file(path));
           }});
    t.add({"write_settings_file", Runs::sync, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               QV_ARG(content, c.args.text("content"));
               return Answer::value(write_settings_file(path, content));
           }});
    t.add({"read_cached_mesh", Runs::async, [](CommandContext& c) {
               QV_ARG(data_dir, c.args.path("dataDir"));
               QV_ARG(source_path, c.args.path("sourcePath"));
               QV_ARG(cache_key, c.args.text("cacheKey"));
               return Answer::value(read_cached_mesh(data_dir, source_path, cache_key));
           }});
    t.add({"write_cached_mesh", Runs::async, [](CommandContext& c) {
               QV_ARG(data_dir, c.args.path("dataDir"));
               QV_ARG(source_path, c.args.path("sourcePath"));
               QV_ARG(cache_key, c.args.text("cacheKey"));
               QV_ARG(data, c.args.bytes("data"));
               return Answer::value(write_cached_mesh(data_dir, source_path, cache_key, data));
           }});
    t.add({"copy_3d_asset", Runs::async, [](CommandContext& c) {
               QV_ARG(source_path, c.args.path("sourcePath"));
               QV_ARG(data_dir, c.args.path("dataDir"));
               return Answer::value(copy_3d_asset(source_path, data_dir));
           }});
    t.add({"select_directory", Runs::async, [](CommandContext& c) {
               auto chosen = select_directory(c.handles.app.get());
               if (!chosen) return Answer::error(chosen.error());
               return *chosen ? Answer::value(json::quote(**chosen)) : Answer::null();
           }});
}

}  // namespace quarvine::local
