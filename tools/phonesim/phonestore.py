"""The simulated phone's file system: the folder tree under --root.

Every path is built from the root and names that passed check_name, and no
symbolic link is ever followed, so nothing outside the root can be read,
written or listed. Objects being received are kept in hidden temporary files
beside their target and renamed into place when the last packet arrives.
"""

import errno
import os
import shutil
import stat
import tempfile
import time

from obexwire import (BadRequest, RSP_DATABASE_FULL, RSP_FORBIDDEN,
                      RSP_INTERNAL_ERROR, RSP_NOT_FOUND)

# Temporary files of objects still arriving; never listed, never served.
RESERVED_PREFIX = ".phonesim-"


def _current_umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


# Temporary files are created 0600; a stored object gets the mode an ordinary
# new file would have. Read once, while the process has a single thread.
FILE_MODE = 0o666 & ~_current_umask()


class StoreError(Exception):
    """A request the phone understood but cannot carry out; code is the answer."""

    def __init__(self, code, reason):
        super().__init__(reason)
        self.code = code


def code_for_os_error(err):
    if err.errno in (errno.ENOENT, errno.ENOTDIR):
        return RSP_NOT_FOUND
    if err.errno in (errno.ENOSPC, errno.EDQUOT):
        return RSP_DATABASE_FULL
    if err.errno in (errno.EACCES, errno.EPERM, errno.EEXIST, errno.ENOTEMPTY,
                     errno.EISDIR, errno.EINVAL, errno.ENAMETOOLONG, errno.EROFS,
                     errno.ELOOP, errno.EBUSY, errno.EXDEV):
        return RSP_FORBIDDEN
    return RSP_INTERNAL_ERROR


def store_error(err, what):
    return StoreError(code_for_os_error(err), "%s: %s" % (what, err.strerror))


def check_name(name, what="Name"):
    """A name must be one plain element: the client never gets a path through."""
    if name in (".", ".."):
        raise BadRequest('%s "%s" is not a plain name' % (what, name))
    for ch in name:
        if ch in "/\\":
            raise BadRequest('%s "%s" holds a path separator' % (what, name))
        if ord(ch) < 0x20 or ord(ch) == 0x7F:
            raise BadRequest("%s holds the control character U+%04X" % (what, ord(ch)))


def check_dest_path(path):
    """ACTION's DestName may name a place below the current folder ("Pictures/x.png")."""
    if not path:
        raise BadRequest("DestName is empty")
    if path.startswith("/"):
        raise BadRequest('DestName "%s" is absolute' % path)
    parts = path.split("/")
    for part in parts:
        if part == "":
            raise BadRequest('DestName "%s" has an empty element' % path)
        check_name(part, "DestName element")
    return parts


def obex_time(seconds):
    return time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(seconds))


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def listable_name(name):
    """A directory entry the listing can show: valid text, no control characters."""
    if name.startswith(RESERVED_PREFIX):
        return False
    try:
        name.encode("utf-8")  # undecodable bytes arrive as lone surrogates
    except UnicodeEncodeError:
        return False
    return all(ord(ch) >= 0x20 and ord(ch) != 0x7F for ch in name)


class PhoneStore:
    def __init__(self, root, read_only):
        self.root = os.path.realpath(root)
        self.read_only = read_only

    # -- paths ------------------------------------------------------------

    def folder_path(self, folders):
        path = os.path.join(self.root, *folders)
        # Belt and braces: the names were checked, but never hand out a path
        # that leaves the root whatever happened to the tree meanwhile.
        real = os.path.realpath(path)
        if real != self.root and not real.startswith(self.root + os.sep):
            raise StoreError(RSP_FORBIDDEN, "folder %s leaves the served root" % "/".join(folders))
        return path

    def entry_path(self, folders, name):
        check_reserved(name)
        if not name or name in (".", "..") or "/" in name or "\0" in name:
            # check_name refuses these already; a second fence costs nothing.
            raise StoreError(RSP_FORBIDDEN, "name %r is not one plain element" % name)
        return os.path.join(self.folder_path(folders), name)

    def lstat(self, path):
        try:
            return os.lstat(path)
        except FileNotFoundError:
            return None
        except OSError as err:
            raise store_error(err, path) from None

    def is_folder(self, folders, name):
        st = self.lstat(self.entry_path(folders, name))
        return st is not None and stat.S_ISDIR(st.st_mode)

    def require_writable(self, what):
        if self.read_only:
            raise StoreError(RSP_FORBIDDEN, "%s refused: the phone is read-only" % what)

    # -- folders ----------------------------------------------------------

    def enter(self, folders, name, create):
        """The folder list after entering name; creates it when create is set."""
        path = self.entry_path(folders, name)
        st = self.lstat(path)
        if st is not None and stat.S_ISDIR(st.st_mode):
            return folders + [name]
        if st is not None:
            # A file (or a link the phone never follows) holds the name.
            if create:
                raise StoreError(RSP_FORBIDDEN, '"%s" exists and is not a folder' % name)
            raise StoreError(RSP_NOT_FOUND, 'no folder "%s"' % name)
        if not create:
            raise StoreError(RSP_NOT_FOUND, 'no folder "%s"' % name)
        self.require_writable("creating a folder")
        try:
            os.mkdir(path)
        except OSError as err:
            raise store_error(err, "creating %s" % name) from None
        return folders + [name]

    def listing(self, folders):
        path = self.folder_path(folders)
        perm = "R" if self.read_only else "RWD"
        folders_out = []
        files_out = []
        try:
            with os.scandir(path) as it:
                for entry in it:
                    if not listable_name(entry.name) or entry.is_symlink():
                        continue
                    try:
                        st = entry.stat(follow_symlinks=False)
                    except OSError:
                        continue
                    name = xml_escape(entry.name)
                    modified = obex_time(st.st_mtime)
                    if stat.S_ISDIR(st.st_mode):
                        folders_out.append((entry.name, '<folder name="%s" modified="%s" user-perm="%s"/>'
                                            % (name, modified, perm)))
                    elif stat.S_ISREG(st.st_mode):
                        files_out.append((entry.name, '<file name="%s" size="%d" modified="%s" user-perm="%s"%s/>'
                                          % (name, st.st_size, modified, perm,
                                             self.file_attributes(folders, entry.name))))
        except OSError as err:
            raise store_error(err, "listing %s" % ("/".join(folders) or "/")) from None
        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 '<!DOCTYPE folder-listing SYSTEM "obex-folder-listing.dtd">',
                 '<folder-listing version="1.0">']
        if folders:
            lines.append("<parent-folder/>")
        lines.extend(line for _, line in sorted(folders_out))
        lines.extend(line for _, line in sorted(files_out))
        lines.append("</folder-listing>")
        return ("\n".join(lines) + "\n").encode("utf-8")

    def file_attributes(self, folders, name):
        """Extra attributes of a file's listing line (a leading blank, or empty)."""
        return ""

    def capability(self):
        try:
            vfs = os.statvfs(self.root)
            free = vfs.f_bavail * vfs.f_frsize
        except OSError:
            free = 0
        text = "\n".join([
            '<?xml version="1.0" encoding="UTF-8"?>',
            '<!DOCTYPE Capability SYSTEM "obex-capability.dtd">',
            '<Capability Version="1.0">',
            "<General>",
            "<Manufacturer>Vantrel</Manufacturer>",
            "<Model>phonesim</Model>",
            '<SW Version="1.0"/>',
            "<Language>en</Language>",
            "<Memory>",
            "<MemType>DEV</MemType>",
            "<Location>/</Location>",
            "<Free>%d</Free>" % free,
            "<FileNLen>255</FileNLen>",
            "<FolderNLen>255</FolderNLen>",
            "<CaseSenN/>",
            "</Memory>",
            "</General>",
            "<Inbox>",
            "<Object><Type>*</Type></Object>",
            "</Inbox>",
            "<Service>",
            "<Name>Folder-Browsing</Name>",
            "<UUID>F9EC7BC4-953C-11D2-984E-525400DC9E09</UUID>",
            "</Service>",
            "</Capability>",
        ]) + "\n"
        return text.encode("utf-8")

    # -- objects ----------------------------------------------------------

    def open_object(self, folders, name):
        """(file, size, mtime) of a file to send."""
        path = self.entry_path(folders, name)
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError as err:
            if err.errno == errno.ELOOP:
                raise StoreError(RSP_NOT_FOUND, 'no object "%s"' % name) from None
            raise store_error(err, 'object "%s"' % name) from None
        try:
            st = os.fstat(fd)
            if stat.S_ISDIR(st.st_mode):
                raise StoreError(RSP_FORBIDDEN, '"%s" is a folder, not an object' % name)
            if not stat.S_ISREG(st.st_mode):
                raise StoreError(RSP_FORBIDDEN, '"%s" is not a plain file' % name)
            os.set_blocking(fd, True)
            return os.fdopen(fd, "rb", buffering=0), st.st_size, st.st_mtime
        except BaseException:
            os.close(fd)
            raise

    def delete(self, folders, name):
        self.require_writable("deleting")
        path = self.entry_path(folders, name)
        st = self.lstat(path)
        if st is None or stat.S_ISLNK(st.st_mode):
            raise StoreError(RSP_NOT_FOUND, 'nothing named "%s" to delete' % name)
        try:
            if stat.S_ISDIR(st.st_mode):
                os.rmdir(path)
            else:
                os.unlink(path)
        except OSError as err:
            if err.errno == errno.ENOTEMPTY:
                raise StoreError(RSP_FORBIDDEN, 'folder "%s" is not empty' % name) from None
            raise store_error(err, 'deleting "%s"' % name) from None

    def incoming(self, folders, name):
        """An IncomingObject for a PUT of name into folders."""
        self.require_writable("writing")
        path = self.entry_path(folders, name)
        st = self.lstat(path)
        if st is not None and stat.S_ISDIR(st.st_mode):
            raise StoreError(RSP_FORBIDDEN, '"%s" is a folder' % name)
        return IncomingObject(path, name)

    def copy_or_move(self, folders, name, dest_parts, move, dest_base=None):
        """Copy or move name in folders to dest_parts, below dest_base (default: folders)."""
        self.require_writable("moving" if move else "copying")
        for i in range(len(folders)):
            if not self.is_folder(folders[:i], folders[i]):
                raise StoreError(RSP_NOT_FOUND, 'no folder "%s" on the source path' % folders[i])
        src = self.entry_path(folders, name)
        st = self.lstat(src)
        if st is None or stat.S_ISLNK(st.st_mode):
            raise StoreError(RSP_NOT_FOUND, 'nothing named "%s"' % name)
        if not move and not stat.S_ISREG(st.st_mode):
            raise StoreError(RSP_FORBIDDEN, 'only files can be copied, "%s" is a folder' % name)
        dest_folder = list(folders if dest_base is None else dest_base)
        for part in dest_parts[:-1]:
            if not self.is_folder(dest_folder, part):
                raise StoreError(RSP_NOT_FOUND, 'no folder "%s" on the destination path' % part)
            dest_folder.append(part)
        dest = self.entry_path(dest_folder, dest_parts[-1])
        if self.lstat(dest) is not None:
            raise StoreError(RSP_FORBIDDEN, 'destination "%s" exists' % "/".join(dest_parts))
        try:
            if move:
                os.rename(src, dest)
            else:
                fd, tmp = tempfile.mkstemp(prefix=RESERVED_PREFIX, suffix=".copy",
                                           dir=os.path.dirname(dest))
                os.close(fd)
                try:
                    shutil.copyfile(src, tmp, follow_symlinks=False)
                    shutil.copystat(src, tmp, follow_symlinks=False)  # mode and times of the source
                    os.replace(tmp, dest)
                except BaseException:
                    _unlink_quietly(tmp)
                    raise
        except OSError as err:
            raise store_error(err, "%s %s" % ("moving" if move else "copying", name)) from None


def check_reserved(name):
    if name.startswith(RESERVED_PREFIX):
        raise StoreError(RSP_FORBIDDEN, 'names starting with "%s" are reserved' % RESERVED_PREFIX)


class IncomingObject:
    """An object arriving over several PUT packets.

    The bytes go to a hidden temporary file in the target folder, created with
    the first body header, and replace the target only when everything came.
    """

    def __init__(self, path, name):
        self.path = path
        self.name = name
        self.tmp = None
        self.file = None
        self.received = 0

    def write(self, data):
        try:
            if self.file is None:
                fd, self.tmp = tempfile.mkstemp(prefix=RESERVED_PREFIX, suffix=".part",
                                                dir=os.path.dirname(self.path))
                self.file = os.fdopen(fd, "wb")
                os.fchmod(fd, FILE_MODE)
            if data:
                self.file.write(data)
        except OSError as err:
            self.discard()
            raise store_error(err, 'receiving "%s"' % self.name) from None
        self.received += len(data)

    @property
    def started(self):
        return self.file is not None

    def commit(self, mtime):
        try:
            self.file.close()
            self.file = None
            if mtime is not None:
                os.utime(self.tmp, (mtime, mtime))
            os.replace(self.tmp, self.path)
            self.tmp = None
        except OSError as err:
            self.discard()
            raise store_error(err, 'storing "%s"' % self.name) from None

    def discard(self):
        if self.file is not None:
            try:
                self.file.close()
            except OSError:
                pass
            self.file = None
        if self.tmp is not None:
            _unlink_quietly(self.tmp)
            self.tmp = None


def _unlink_quietly(path):
    try:
        os.unlink(path)
    except OSError:
        pass
