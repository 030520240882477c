/*
 * Starts the runs of the grader's runner.  It stays up, and for each
 * request on its socket makes one process that joins the run's cgroups,
 * sets the run's limits, takes away any way to gain privilege, takes a
 * user of its own when asked, and replaces itself with the program.  The runner could do all
 * of this itself, but only in a forked copy of itself, which costs far
 * more than a fork of this small process; and a server costs one exec
 * a run (the program's), not two.
 *
 *   start --serve FD
 *
 * FD is a SOCK_SEQPACKET socket.  Each message on it is one run: its words,
 * each ended by a NUL byte,
 *
 *   CPU FSIZE NOFILE NPROC UID FOLDER FLAGS NCGROUP NENV ENV... PROGRAM ARGS...
 *
 * and its descriptors (SCM_RIGHTS): standard input unless FLAGS has "0",
 * standard output unless FLAGS has "1", standard error, ERRFD, and
 * NCGROUP files cgroup.procs open for writing, which the process joins
 * first.  A limit "-" is not set; UID -1 keeps the user; FLAGS "p" ignores SIGPIPE,
 * "k" drops every capability (of a runner in a user namespace), "i" gives the run an IPC
 * namespace of its own (its System V segments and queues go with it),
 * "m" refuses memfd_create and "s" System V IPC (where the run's memory
 * is not counted by a cgroup, nor its IPC held apart), "-" is nothing;
 * NENV variables NAME=VALUE are added to this program's environment.
 * Every run gets a session keyring of its own, and a filter of system
 * calls that refuses new user namespaces and the kernel's keyrings, which
 * a user namespace would let it mount and a keyring keep for the next.  The process is made with CLONE_PARENT, so that it is the
 * runner's child, which reaps it and reads what it used; it has a session
 * of its own, and it has started the program (or failed) when the answer
 * comes.  The answer is the process id, or minus an errno when no
 * process could be made, as a native int.  If the program cannot be
 * started, its errno is written in decimal on ERRFD, which is closed on
 * exec otherwise, and the exit status is 127.  The server ends when the
 * socket is closed.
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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

/* A run's words and descriptors: far more than any run needs. */
#define MESSAGE (256 * 1024)
#define WORDS 8192
#define FDS 8

static void serve(int sock);
static int answer(char *data, size_t size, int *fds, int count);
static char **environment(char **added, long count);
static int child(void *arg);
static void limit(int resource, const char *value, long room);
static void run(char **argv, char **envp);
static void fail(int fd, int number);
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

/* What the run's process is given: read, never written, as it shares
 * this server's memory until it starts the program. */
struct job {
	char **words;
	char **argv;
	char **envp;
	int *fds;
	int nfds;
	int ncgroup;
};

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
	if (n < 10 || n == WORDS)
		return -EINVAL;
	long ncgroup = atol(words[7]);
	long nenv = atol(words[8]);
	if (nenv < 0 || 9 + nenv >= n || ncgroup < 0 || ncgroup > FDS - 4)
		return -EINVAL;
	int wanted = 2 + (strchr(words[6], '0') == NULL) +
		     (strchr(words[6], '1') == NULL);
	if (count != wanted + ncgroup)
		return -EINVAL;
	char **envp = environment(words + 9, nenv);
	if (envp == NULL)
		return -ENOMEM;
	struct job job = {words, words + 9 + nenv, envp, fds, wanted,
			  (int)ncgroup};
	/*
	 * The child shares this process's memory and this process waits
	 * until it has started the program (as posix_spawn does): nothing
	 * is copied, and the exec has nothing of a copy to take down.  It is
	 * the runner's child, not this server's.
	 */
	static char stack[64 * 1024] __attribute__((aligned(16)));
	int flags = CLONE_VM | CLONE_VFORK | CLONE_PARENT | SIGCHLD;
	if (strchr(words[6], 'i') != NULL)
		flags |= CLONE_NEWIPC;
	int pid = clone(child, stack + sizeof stack, flags, &job);
	int error = errno;
	free(envp);
	return pid < 0 ? -error : pid;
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
	char **words = job->words;
	int errfd = job->fds[job->nfds - 1];
	const char *flags = words[6];
	/* Into the run's cgroups before anything is allocated, so that all
	 * it and its descendants take is counted there. */
	for (int i = 0; i < job->ncgroup; i++)
		if (write(job->fds[job->nfds + i], "0", 1) != 1)
			fail(errfd, errno);
	setsid();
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
	limit(RLIMIT_CPU, words[0], 1);
	limit(RLIMIT_FSIZE, words[1], 0);
	limit(RLIMIT_NOFILE, words[2], 0);
	limit(RLIMIT_NPROC, words[3], 0);
	limit(RLIMIT_CORE, "0", 0);
	if (strchr(flags, 'p') != NULL)
		signal(SIGPIPE, SIG_IGN);
	/* A set-user-ID file handed in runs as whoever started it. */
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		fail(errfd, errno);
	long uid = atol(words[4]);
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
	if (chdir(words[5]) != 0)
		fail(errfd, errno);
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

/* Sets both limits of a resource: the hard one `room` above the soft. */
static void limit(int resource, const char *value, long room)
{
	if (strcmp(value, "-") == 0)
		return;
	struct rlimit wanted;
	wanted.rlim_cur = (rlim_t)atoll(value);
	wanted.rlim_max = wanted.rlim_cur + (rlim_t)room;
	setrlimit(resource, &wanted);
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
