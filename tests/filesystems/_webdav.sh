# What the WebDAV set-ups share: apache2's mod_dav of its own on 127.0.0.1,
# serving a directory of an ext4 volume at /dav. Apache will not serve as
# root, so the directory is www-data's.

# start_webdav: apache2 listening on 127.0.0.1:$dav_port.
dav_port=
start_webdav() {
    [[ -n $dav_port ]] && return 0
    local d=$work/apache port
    base_volume && mkdir -p "$base/dav" "$d" && chown www-data: "$base/dav" "$d" || return 1
    port=$(free_port)
    cat >"$d/httpd.conf" <<CONFIG
ServerRoot /usr/lib/apache2
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $d/pid
ErrorLog $d/error.log
User www-data
Group www-data
LoadModule mpm_event_module modules/mod_mpm_event.so
LoadModule authz_core_module modules/mod_authz_core.so
LoadModule alias_module modules/mod_alias.so
LoadModule dav_module modules/mod_dav.so
LoadModule dav_fs_module modules/mod_dav_fs.so
DavLockDB $d/davlock
Alias /dav $base/dav
<Directory $base/dav>
    Dav On
    Require all granted
</Directory>
CONFIG
    /usr/sbin/apache2 -f "$d/httpd.conf" -DFOREGROUND >"$d/apache.out" 2>&1 &
    started $!
    wait_until 20 listening "$port" || return 1
    dav_port=$port
}
