/*
 * Starts the runs of the grader's runner.  It stays up, and for each
 * request on its socket makes one process that joins the run's cgroups,
 * sets the run's limits, takes away any way to gain privilege, takes a
 * user of its own when asked, and replaces itself with the program.  The
 * runner could do all of this itself, but only in a forked copy of
 * itself, which costs far more than a fork of this small process; and a
 * server costs one exec a run (the program's), not two.
 *
 *   start --serve FD
 *
 * FD is a SOCK_SEQPACKET socket.  Each message on it is one run: its words,
 * each ended by a NUL byte, named fields in any order, then the program's
 * own words,
 *
 *   NAME=VALUE... -- PROGRAM ARGS...
 *
 * and its descriptors (SCM_RIGHTS).  The fields:
 *
 *   folder=PATH       the run's working folder (the one field needed)
 *   RLIMIT_X=SOFT:HARD  sets that resource (any of RESOURCES below)
 *   uid=N             the user the run takes; without it, it keeps this one
 *   cgroups=N         N files cgroup.procs open for writing come last among
 *                     the descriptors, and the process joins them first
 *   env=NAME=VALUE    added to this program's environment (repeatable)
 *   flags=LETTERS     "0": no standard input, "1": no standard output,
 *                     "p" ignores SIGPIPE, "k" drops every capability (of
 *                     a runner in a user namespace), "i" gives the run an
 *                     IPC namespace of its own (its System V segments and
 *                     queues go with it), "m" refuses memfd_create and "s"
 *                     System V IPC (where the run's memory is not counted
 *                     by a cgroup, nor its IPC held apart)
 *
 * The descriptors are standard input unless FLAGS has "0", standard
 * output unless it has "1", standard error, ERRFD, and the cgroups'.  A
 * message with a field this program does not know is refused, so that a
 * limit is never silently left unset.  Every run has address space
 * randomisation turned off, so that the same program given the same
 * input does the same.  Every run gets a session keyring
 * of its own, and a filter of system calls that refuses new user
 * namespaces and the kernel's keyrings, which a user namespace would let
 * it mount and a keyring keep for the next.  The process is made with
 * CLONE_PARENT, so that it is the runner's child, which reaps it and
 * reads what it used; it has a session of its own, and it has started
 * the program (or failed) when the answer comes.  The answer is the
 * process id, or minus an errno when no process could be made, as a
 * native int.  If the program cannot be started, its errno is written in
 * decimal on ERRFD, which is closed on exec otherwise, and the exit
 * status is 127.  If one of its limits cannot be set, the program is not
 * started without it: this program says so on its own standard error,
 * writes the errno and the resource's name ("1 RLIMIT_NOFILE") on ERRFD,
 * and the exit status is 126.  The server ends when the socket is
 * closed.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

/* A run's words and descriptors: far more than any run needs. */
#define MESSAGE (256 * 1024)
#define WORDS 8192
#define FDS 8

/* The resources a run's limits may set, by name. */
static const struct {
	const char *name;
	int resource;
} RESOURCES[] = {
	{"RLIMIT_AS", RLIMIT_AS},
	{"RLIMIT_CORE", RLIMIT_CORE},
	{"RLIMIT_CPU", RLIMIT_CPU},
	{"RLIMIT_DATA", RLIMIT_DATA},
	{"RLIMIT_FSIZE", RLIMIT_FSIZE},
	{"RLIMIT_LOCKS", RLIMIT_LOCKS},
	{"RLIMIT_MEMLOCK", RLIMIT_MEMLOCK},
	{"RLIMIT_MSGQUEUE", RLIMIT_MSGQUEUE},
	{"RLIMIT_NICE", RLIMIT_NICE},
	{"RLIMIT_NOFILE", RLIMIT_NOFILE},
	{"RLIMIT_NPROC", RLIMIT_NPROC},
	{"RLIMIT_RSS", RLIMIT_RSS},
	{"RLIMIT_RTPRIO", RLIMIT_RTPRIO},
	{"RLIMIT_SIGPENDING", RLIMIT_SIGPENDING},
	{"RLIMIT_STACK", RLIMIT_STACK},
};
#define NRESOURCES (sizeof RESOURCES / sizeof RESOURCES[0])

/* What the run's process is given: read, never written, as it shares
 * this server's memory until it starts the program. */
struct job {
	char **argv;
	char **envp;
	int *fds;
	int nfds;
	long ncgroup;
	long uid;
	const char *folder;
	const char *flags;
	int nlimits;
	struct {
		int resource;
		struct rlimit value;
	} limits[NRESOURCES];
};

static void serve(int sock);
static int answer(char *data, size_t size, int *fds, int count);
static int field(struct job *job, char *word, char **added, long *nenv);
static int number(const char *text, long long *value);
static char **environment(char **added, long count);
static int child(void *arg);
static void run(char **argv, char **envp);
static void fail(int fd, int number);
static void unset(int fd, int resource, int number);
static void drop_capabilities(int errfd);
static void filter(const char *flags, int errfd);

int main(int argc, char **argv)
{
	if (argc != 3 || strcmp(argv[1], "--serve") != 0)
		return 126;
	/* Neither traced nor read through /proc by the programs it starts,
	 * which may run as the same user. */
	prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
	int sock = atoi(argv[2]);
	fcntl(sock, F_SETFD, FD_CLOEXEC);
	serve(sock);
	return 0;
}

static void serve(int sock)
{
	static char data[MESSAGE];
	for (;;) {
		union {
			struct cmsghdr header;
			char room[CMSG_SPACE(sizeof(int) * FDS)];
		} control;
		struct iovec part = {data, sizeof data - 1};
		struct msghdr message;
		memset(&message, 0, sizeof message);
		message.msg_iov = &part;
		message.msg_iovlen = 1;
		message.msg_control = control.room;
		message.msg_controllen = sizeof control.room;
		ssize_t size = recvmsg(sock, &message, MSG_CMSG_CLOEXEC);
		if (size < 0 && errno == EINTR)
			continue;
		if (size <= 0)
			return;
		int fds[FDS];
		int count = 0;
		for (struct cmsghdr *c = CMSG_FIRSTHDR(&message); c != NULL;
		     c = CMSG_NXTHDR(&message, c)) {
			if (c->cmsg_level != SOL_SOCKET ||
			    c->cmsg_type != SCM_RIGHTS)
				continue;
			int n = (int)((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
			int *got = (int *)CMSG_DATA(c);
			for (int i = 0; i < n; i++) {
				if (count < FDS)
					fds[count++] = got[i];
				else
					close(got[i]);
			}
		}
		int pid = -EINVAL;
		if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0)
			pid = answer(data, (size_t)size, fds, count);
		for (int i = 0; i < count; i++)
			close(fds[i]);
		if (send(sock, &pid, sizeof pid, MSG_NOSIGNAL) < 0)
			return;
	}
}

/* Makes the run's process; returns its id or minus an errno. */
static int answer(char *data, size_t size, int *fds, int count)
{
	static char *words[WORDS + 1];
	int n = 0;
	data[size] = '\0';
	for (size_t at = 0; at < size && n < WORDS;) {
		words[n++] = data + at;
		at += strlen(data + at) + 1;
	}
	words[n] = NULL;
	if (n == WORDS)
		return -EINVAL;
	static struct job job;
	static char *added[WORDS];
	memset(&job, 0, sizeof job);
	job.uid = -1;
	job.flags = "";
	long nenv = 0;
	int at = 0;
	for (; at < n && strcmp(words[at], "--") != 0; at++)
		if (field(&job, words[at], added, &nenv) != 0)
			return -EINVAL;
	if (at + 1 >= n || job.folder == NULL || job.ncgroup < 0 ||
	    job.ncgroup > FDS - 4)
		return -EINVAL;
	job.argv = words + at + 1;
	int wanted = 2 + (strchr(job.flags, '0') == NULL) +
		     (strchr(job.flags, '1') == NULL);
	if (count != wanted + job.ncgroup)
		return -EINVAL;
	char **envp = environment(added, nenv);
	if (envp == NULL)
		return -ENOMEM;
	job.envp = envp;
	job.fds = fds;
	job.nfds = wanted;
	/*
	 * The child shares this process's memory and this process waits
	 * until it has started the program (as posix_spawn does): nothing
	 * is copied, and the exec has nothing of a copy to take down.  It is
	 * the runner's child, not this server's.
	 */
	static char stack[64 * 1024] __attribute__((aligned(16)));
	int flags = CLONE_VM | CLONE_VFORK | CLONE_PARENT | SIGCHLD;
	if (strchr(job.flags, 'i') != NULL)
		flags |= CLONE_NEWIPC;
	int pid = clone(child, stack + sizeof stack, flags, &job);
	int error = errno;
	free(envp);
	return pid < 0 ? -error : pid;
}

/* Reads one field of a run into its job; -1 for one not known or not
 * well formed.  The word is cut at its "=", in the message's buffer. */
static int field(struct job *job, char *word, char **added, long *nenv)
{
	char *value = strchr(word, '=');
	if (value == NULL)
		return -1;
	*value++ = '\0';
	long long got;
	if (strcmp(word, "folder") == 0) {
		job->folder = value;
	} else if (strcmp(word, "flags") == 0) {
		job->flags = value;
	} else if (strcmp(word, "env") == 0) {
		if (strchr(value, '=') == NULL)
			return -1;
		added[(*nenv)++] = value;
	} else if (strcmp(word, "uid") == 0) {
		if (number(value, &got) != 0 || got < 0)
			return -1;
		job->uid = (long)got;
	} else if (strcmp(word, "cgroups") == 0) {
		if (number(value, &got) != 0 || got < 0 || got > FDS)
			return -1;
		job->ncgroup = (long)got;
	} else {
		size_t i = 0;
		while (i < NRESOURCES && strcmp(RESOURCES[i].name, word) != 0)
			i++;
		char *hard = strchr(value, ':');
		if (i == NRESOURCES || hard == NULL ||
		    job->nlimits == (int)NRESOURCES)
			return -1;
		*hard++ = '\0';
		long long soft_value, hard_value;
		if (number(value, &soft_value) != 0 ||
		    number(hard, &hard_value) != 0 || soft_value < 0 ||
		    hard_value < soft_value)
			return -1;
		job->limits[job->nlimits].resource = RESOURCES[i].resource;
		job->limits[job->nlimits].value.rlim_cur = (rlim_t)soft_value;
		job->limits[job->nlimits].value.rlim_max = (rlim_t)hard_value;
		job->nlimits++;
	}
	return 0;
}

/* A whole decimal number; -1 for anything else. */
static int number(const char *text, long long *value)
{
	char *end;
	errno = 0;
	*value = strtoll(text, &end, 10);
	return (end == text || *end != '\0' || errno != 0) ? -1 : 0;
}

/* This program's environment with the run's variables put in. */
static char **environment(char **added, long count)
{
	extern char **environ;
	size_t have = 0;
	while (environ[have] != NULL)
		have++;
	char **envp = malloc((have + (size_t)count + 1) * sizeof *envp);
	if (envp == NULL)
		return NULL;
	size_t n = 0;
	for (size_t i = 0; i < have; i++) {
		const char *name = environ[i];
		size_t length = strcspn(name, "=");
		int replaced = 0;
		for (long j = 0; j < count && !replaced; j++)
			replaced = strncmp(added[j], name, length) == 0 &&
				   added[j][length] == '=';
		if (!replaced)
			envp[n++] = environ[i];
	}
	for (long j = 0; j < count; j++)
		envp[n++] = added[j];
	envp[n] = NULL;
	return envp;
}

/*
 * The run's process, until it is the program.  The calls that change a
 * user are made straight to the kernel: the C library's own would act on
 * every thread of the process whose memory this one shares.
 */
static int child(void *arg)
{
	const struct job *job = arg;
	int errfd = job->fds[job->nfds - 1];
	const char *flags = job->flags;
	/* Into the run's cgroups before anything is allocated, so that all
	 * it and its descendants take is counted there. */
	for (int i = 0; i < job->ncgroup; i++)
		if (write(job->fds[job->nfds + i], "0", 1) != 1)
			fail(errfd, errno);
	setsid();
	/* Set while standard error is still this server's, where a limit
	 * that cannot be set is told of. */
	for (int i = 0; i < job->nlimits; i++)
		if (setrlimit(job->limits[i].resource,
			      &job->limits[i].value) != 0)
			unset(errfd, job->limits[i].resource, errno);
	/* The descriptors received are all above 2, this server's own
	 * standard streams being open, so no dup2 overwrites one still to
	 * be moved. */
	int next = 0;
	if (strchr(flags, '0') == NULL)
		dup2(job->fds[next++], 0);
	else
		close(0);
	if (strchr(flags, '1') == NULL)
		dup2(job->fds[next++], 1);
	else
		close(1);
	dup2(job->fds[next], 2);
	if (strchr(flags, 'p') != NULL)
		signal(SIGPIPE, SIG_IGN);
	/* A set-user-ID file handed in runs as whoever started it. */
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		fail(errfd, errno);
	long uid = job->uid;
	if (uid >= 0) {
		if (syscall(SYS_setgroups, 0, NULL) != 0 ||
		    syscall(SYS_setresgid, uid, uid, uid) != 0 ||
		    syscall(SYS_setresuid, uid, uid, uid) != 0)
			fail(errfd, errno);
	} else if (strchr(flags, 'k') != NULL) {
		drop_capabilities(errfd);
	}
	/* Not the grader's session keyring, nor what it holds: a new one,
	 * the run's own.  A kernel without keys has none to give. */
	if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, NULL) < 0 &&
	    errno != ENOSYS)
		fail(errfd, errno);
	if (chdir(job->folder) != 0)
		fail(errfd, errno);
	/* The same addresses on every run: what lies past an array's end,
	 * and every address a sanitizer reports, would otherwise change from
	 * one run of the same program to the next. */
	int persona = personality(0xffffffff);
	if (persona != -1)
		personality((unsigned long)persona | ADDR_NO_RANDOMIZE);
	filter(flags, errfd);
	run(job->argv, job->envp);
	fail(errfd, errno);
	return 127;
}

/*
 * Starts the program, looked for on PATH when its name has no slash.
 * Unlike execvp, a file the system cannot start is not handed to the
 * shell as a script: a source handed in without its .cpp must fail.
 */
static void run(char **argv, char **envp)
{
	if (strchr(argv[0], '/') != NULL) {
		execve(argv[0], argv, envp);
		return;
	}
	const char *path = "/usr/bin:/bin";
	for (char **e = envp; *e != NULL; e++)
		if (strncmp(*e, "PATH=", 5) == 0)
			path = *e + 5;
	int found = ENOENT;
	while (*path != '\0') {
		const char *end = strchr(path, ':');
		size_t length = end != NULL ? (size_t)(end - path) : strlen(path);
		char file[4096];
		if (length > 0 && length + strlen(argv[0]) + 2 < sizeof file) {
			memcpy(file, path, length);
			file[length] = '/';
			strcpy(file + length + 1, argv[0]);
			execve(file, argv, envp);
			if (errno != ENOENT && errno != ENOTDIR)
				found = errno;
		}
		path += length + (end != NULL);
	}
	errno = found;
}

/* Says why the program could not be started, and ends. */
static void fail(int fd, int number)
{
	char text[16];
	int length = snprintf(text, sizeof text, "%d", number);
	if (length > 0 && write(fd, text, (size_t)length) < 0)
		_exit(127);
	_exit(127);
}

/*
 * Says which of the run's limits could not be set, and ends: the program
 * never runs, so this is the grader's failure, not the program's.
 */
static void unset(int fd, int resource, int number)
{
	const char *name = "an unknown resource";
	for (size_t i = 0; i < NRESOURCES; i++)
		if (RESOURCES[i].resource == resource)
			name = RESOURCES[i].name;
	char text[160];
	int length = snprintf(text, sizeof text,
			      "start: the run's %s cannot be set: %s\n", name,
			      strerror(number));
	/* Told whether or not standard error takes it: ERRFD tells too. */
	if (length > 0 && (size_t)length < sizeof text &&
	    write(2, text, (size_t)length) < 0)
		length = 0;
	length = snprintf(text, sizeof text, "%d %s", number, name);
	if (length > 0 && (size_t)length < sizeof text &&
	    write(fd, text, (size_t)length) < 0)
		_exit(126);
	_exit(126);
}

/*
 * Where the user is kept, the runner may hold capabilities in the
 * sandbox's user namespace (to give each run its IPC namespace): none of
 * them reach the program, not even across its exec.
 */
static void drop_capabilities(int errfd)
{
	struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3,
						  0};
	struct __user_cap_data_struct none[2];
	memset(none, 0, sizeof none);
	if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 &&
	    errno != EINVAL)
		fail(errfd, errno);
	if (syscall(SYS_capset, &header, none) != 0)
		fail(errfd, errno);
}

/* The system calls a run is refused, by number, for each kind of call
 * this machine takes. */
struct calls {
	unsigned int arch;
	int clone, clone3, unshare;
	int refused[8];
	int memfd;
	int sysv[5];
};

#define NONE (-1)
static const struct calls CALLS[] = {
#if defined(__x86_64__)
	{AUDIT_ARCH_X86_64, 56, 435, 272, {248, 249, 250, NONE}, 319,
	 {29, 64, 68, 240, NONE}},
	/* A 32-bit program on the same machine. */
	{AUDIT_ARCH_I386, 120, 435, 310, {286, 287, 288, NONE}, 356,
	 {117, 393, 395, 399, 277}},
#elif defined(__aarch64__)
	{AUDIT_ARCH_AARCH64, 220, 435, 97, {217, 218, 219, NONE}, 279,
	 {194, 190, 186, 180, NONE}},
#endif
};

/*
 * Installs the run's filter: a new user namespace (which would give the
 * program the power to mount and to make more namespaces) and the
 * kernel's keyrings are refused, and clone3, whose flags a filter cannot
 * read, is said not to exist, so that the C library takes clone.  "m" and
 * "s" in FLAGS refuse memfd_create and System V IPC too.  A call of a
 * kind not listed (x32) is said not to exist.
 */
static void filter(const char *flags, int errfd)
{
	struct sock_filter code[160];
	int n = 0;
	int memfd = strchr(flags, 'm') != NULL;
	int sysv = strchr(flags, 's') != NULL;
#define PUT(c, t, f, k) (code[n++] = (struct sock_filter)BPF_JUMP(c, k, t, f))
#define ALLOW SECCOMP_RET_ALLOW
#define REFUSE (SECCOMP_RET_ERRNO | EPERM)
#define ABSENT (SECCOMP_RET_ERRNO | ENOSYS)
	size_t kinds = sizeof CALLS / sizeof CALLS[0];
	if (kinds == 0)
		return;
	for (size_t k = 0; k < kinds; k++) {
		const struct calls *c = &CALLS[k];
		int refused[16];
		int count = 0;
		for (int i = 0; i < 8 && c->refused[i] != NONE; i++)
			refused[count++] = c->refused[i];
		if (memfd)
			refused[count++] = c->memfd;
		for (int i = 0; sysv && i < 5 && c->sysv[i] != NONE; i++)
			refused[count++] = c->sysv[i];
		PUT(BPF_LD | BPF_W | BPF_ABS, 0, 0,
		    offsetof(struct seccomp_data, arch));
		/* The block of another kind is jumped over, once its length
		 * is known. */
		int start = n;
		PUT(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, c->arch);
		PUT(BPF_LD | BPF_W | BPF_ABS, 0, 0,
		    offsetof(struct seccomp_data, nr));
		if (c->arch == AUDIT_ARCH_X86_64) {
			PUT(BPF_JMP | BPF_JGE | BPF_K, 0, 1, 0x40000000);
			PUT(BPF_RET | BPF_K, 0, 0, ABSENT);
		}
		PUT(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, (unsigned)c->clone3);
		PUT(BPF_RET | BPF_K, 0, 0, ABSENT);
		for (int i = 0; i < count; i++) {
			PUT(BPF_JMP | BPF_JEQ | BPF_K, 0, 1,
			    (unsigned)refused[i]);
			PUT(BPF_RET | BPF_K, 0, 0, REFUSE);
		}
		PUT(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, (unsigned)c->clone);
		PUT(BPF_JMP | BPF_JEQ | BPF_K, 0, 3, (unsigned)c->unshare);
		PUT(BPF_LD | BPF_W | BPF_ABS, 0, 0,
		    offsetof(struct seccomp_data, args[0]));
		PUT(BPF_JMP | BPF_JSET | BPF_K, 0, 1, CLONE_NEWUSER);
		PUT(BPF_RET | BPF_K, 0, 0, REFUSE);
		PUT(BPF_RET | BPF_K, 0, 0, ALLOW);
		/* Not this kind: on to the next block. */
		code[start].jf = (unsigned char)(n - start - 1);
	}
	PUT(BPF_RET | BPF_K, 0, 0, ABSENT);
#undef PUT
	struct sock_fprog program = {(unsigned short)n, code};
	if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0)
		fail(errfd, errno);
}
